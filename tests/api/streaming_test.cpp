// Streaming through the library: the writer's outputs give the bytes of the
// archive in memory, members reach files and descriptors without being held
// whole, failures leave nothing behind, and progress and cancel reach the
// caller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_builder.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"
#include "vark/vark.h"

namespace {

using vark::Status;

constexpr uint32_t kSpillSize = 512 * 1024;  // members above are held in a file, not memory

// A sparse file of zeros: large without costing the disk or the test's memory.
void MakeZeros(const std::string& path, uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// An Output collecting what it gets, which may refuse to go back, or fail
// after some bytes.
class CollectingOutput final : public vark::Output {
 public:
  explicit CollectingOutput(bool canRewrite, size_t failAfter = SIZE_MAX)
      : canRewrite_(canRewrite), failAfter_(failAfter) {}
  bool Write(const uint8_t* data, size_t size) override {
    if (bytes.size() + size > failAfter_) return false;
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  bool Rewrite(uint64_t offset, const uint8_t* data, size_t size) override {
    if (!canRewrite_ || offset + size > bytes.size()) return false;
    std::copy(data, data + size, bytes.begin() + static_cast<long>(offset));
    return true;
  }
  std::vector<uint8_t> bytes;

 private:
  bool canRewrite_;
  size_t failAfter_;
};

// The members every output must take: small and large (held in a file when
// streamed), empty, a folder, packed whole with both methods, and noise.
struct Inputs {
  std::vector<uint8_t> text = TextBytes(30000, 3);
  std::vector<uint8_t> large = TextBytes(kSpillSize + 70000, 4);
  std::vector<uint8_t> noise = NoisyBytes(kSpillSize + 100);
};

vark::Result AddAll(vark::ArchiveWriter& writer, const Inputs& in) {
  vark::Result r = writer.AddMemory({"TEXT.TXT"}, in.text);
  if (r) r = writer.AddMemory({"SUB\\LARGE.TXT"}, in.large);
  if (r) r = writer.AddMemory({"EMPTY"}, {});
  if (r) r = writer.AddDirectory({"SUB", 0x10});
  if (r) r = writer.AddMemory({"NOISE.BIN"}, in.noise);
  return r;
}

std::vector<uint8_t> InMemory(const Inputs& in, const vark::PackSettings& settings) {
  vark::ArchiveWriter writer(settings);
  EXPECT_TRUE(AddAll(writer, in));
  EXPECT_TRUE(writer.Finish());
  return writer.bytes();
}

TEST(Streaming, EveryOutputGetsTheBytesOfTheArchiveInMemory) {
  TempDir dir;
  const Inputs in;
  vark::PackSettings both;
  both.choice = vark::PackSettings::Choice::BothWhole;  // the HSC run goes behind the first in a file
  for (const vark::PackSettings& settings : {vark::PackSettings{}, both}) {
    SCOPED_TRACE(settings.choice == both.choice ? "both whole" : "best");
    const std::vector<uint8_t> expected = InMemory(in, settings);
    {
      std::filesystem::remove("file.zq");
      vark::ArchiveWriter writer(settings);
      ASSERT_TRUE(writer.StreamToFile("file.zq"));
      ASSERT_TRUE(AddAll(writer, in));
      EXPECT_FALSE(std::filesystem::exists("file.zq")) << "the name is taken only when complete";
      ASSERT_TRUE(writer.Finish());
      EXPECT_TRUE(writer.bytes().empty());
    }
    EXPECT_EQ(ReadBytes("file.zq"), expected);
    {
      // A descriptor of the caller's, from its position on.
      const int fd = ::open("fd.zq", O_RDWR | O_CREAT | O_TRUNC, 0644);
      ASSERT_EQ(::write(fd, "HEAD", 4), 4);
      vark::ArchiveWriter writer(settings);
      ASSERT_TRUE(writer.StreamToDescriptor(fd));
      ASSERT_TRUE(AddAll(writer, in));
      ASSERT_TRUE(writer.Finish());
      EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(4 + expected.size()));
      ::close(fd);
      std::vector<uint8_t> withHead = Bytes("HEAD");
      withHead.insert(withHead.end(), expected.begin(), expected.end());
      EXPECT_EQ(ReadBytes("fd.zq"), withHead);
    }
    for (bool announce : {false, true}) {
      SCOPED_TRACE(announce ? "output, count announced" : "output that rewrites the count");
      CollectingOutput output(!announce);
      vark::StreamOptions options;
      if (announce) options.announcedCount = 5;
      options.spillFolder = ".";
      vark::ArchiveWriter writer(settings);
      ASSERT_TRUE(writer.StreamTo(output, options));
      ASSERT_TRUE(AddAll(writer, in));
      ASSERT_TRUE(writer.Finish());
      EXPECT_EQ(output.bytes, expected);
    }
    {
      // A pipe: in order, the count announced; read on another thread.
      int ends[2];
      ASSERT_EQ(::pipe(ends), 0);
      std::vector<uint8_t> got;
      std::thread reader([&] {
        uint8_t buffer[65536];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) got.insert(got.end(), buffer, buffer + n);
      });
      vark::ArchiveWriter writer(settings);
      vark::StreamOptions options;
      EXPECT_EQ(writer.StreamToDescriptor(ends[1], options).status(), Status::InvalidArgument);
      options.announcedCount = 5;
      ASSERT_TRUE(writer.StreamToDescriptor(ends[1], options));
      EXPECT_TRUE(AddAll(writer, in));
      EXPECT_TRUE(writer.Finish());
      ::close(ends[1]);
      reader.join();
      ::close(ends[0]);
      EXPECT_EQ(got, expected);
    }
  }
  // Nothing of the writers' own stays behind: no temporary or held files.
  EXPECT_EQ(FolderTree(), (std::vector<std::string>{"fd.zq", "file.zq"}));
}

TEST(Streaming, AFailedOrUnfinishedStreamLeavesNothingBehind) {
  TempDir dir;
  WriteText("old.zq", "the old archive");
  {
    vark::ArchiveWriter writer;
    ASSERT_TRUE(writer.StreamToFile("old.zq"));
    ASSERT_TRUE(writer.AddMemory({"A.TXT"}, TextBytes(5000)));
  }  // never finished
  EXPECT_EQ(ReadText("old.zq"), "the old archive");
  EXPECT_EQ(FolderTree(), std::vector<std::string>{"old.zq"});

  // An output that fails part way: that member and every later call fail.
  CollectingOutput output(true, 1000);
  vark::ArchiveWriter writer;
  ASSERT_TRUE(writer.StreamTo(output));
  EXPECT_EQ(writer.AddMemory({"BIG.TXT"}, NoisyBytes(5000)).status(), Status::WriteError);
  EXPECT_EQ(writer.AddMemory({"SMALL.TXT"}, Bytes("x")).status(), Status::WriteError);
  EXPECT_EQ(writer.Finish().status(), Status::WriteError);
  EXPECT_EQ(writer.memberCount(), 0);

  // An output that cannot go back, without the count announced.
  CollectingOutput once(false);
  vark::ArchiveWriter forward;
  ASSERT_TRUE(forward.StreamTo(once));
  ASSERT_TRUE(forward.AddMemory({"A.TXT"}, Bytes("a")));
  EXPECT_EQ(forward.Finish().status(), Status::WriteError);

  // An announced count is kept to.
  CollectingOutput counted(false);
  vark::ArchiveWriter announced;
  vark::StreamOptions options;
  options.announcedCount = 1;
  ASSERT_TRUE(announced.StreamTo(counted, options));
  EXPECT_EQ(announced.Finish().status(), Status::InvalidArgument);  // none added yet
  vark::ArchiveWriter two;
  ASSERT_TRUE(two.StreamTo(counted, options));
  ASSERT_TRUE(two.AddMemory({"A.TXT"}, Bytes("a")));
  EXPECT_EQ(two.AddMemory({"B.TXT"}, Bytes("b")).status(), Status::InvalidArgument);
  EXPECT_TRUE(two.Finish());
  EXPECT_EQ(two.AddMemory({"C.TXT"}, Bytes("c")).status(), Status::InvalidArgument);  // finished

  // Streaming is chosen before the first member.
  vark::ArchiveWriter late;
  ASSERT_TRUE(late.AddMemory({"A.TXT"}, Bytes("a")));
  EXPECT_EQ(late.StreamToFile("late.zq").status(), Status::InvalidArgument);
}

// Records what a Progress is told, and cancels after a number of calls.
class Recorder final : public vark::Progress {
 public:
  explicit Recorder(size_t cancelAfter = SIZE_MAX) : cancelAfter_(cancelAfter) {}
  void Advance(uint64_t done, uint64_t total) override {
    EXPECT_LE(done, total);
    EXPECT_EQ(std::this_thread::get_id(), caller_) << "called on another thread";
    last = done;
    totals.push_back(total);
  }
  bool Cancelled() override { return ++polls > cancelAfter_; }
  size_t polls = 0;
  uint64_t last = 0;
  std::vector<uint64_t> totals;

 private:
  size_t cancelAfter_;
  std::thread::id caller_ = std::this_thread::get_id();
};

TEST(Streaming, ProgressReachesTheCallerAndCancelStopsCleanly) {
  TempDir dir;
  const std::vector<uint8_t> text = TextBytes(300000, 6);
  vark::ArchiveWriter writer;
  Recorder packing;
  ASSERT_TRUE(writer.AddMemory({"TEXT.TXT"}, text, &packing));
  EXPECT_GT(packing.polls, 10u);
  for (uint64_t total : packing.totals) EXPECT_EQ(total, text.size());

  vark::Archive archive;
  ASSERT_TRUE(vark::Archive::FromMemory(writer.bytes(), archive));
  const vark::Member& member = archive.members()[0];
  Recorder unpacking;
  ASSERT_TRUE(archive.Test(member, &unpacking));
  EXPECT_GT(unpacking.polls, 10u);
  EXPECT_GE(unpacking.last, text.size() - 4096);

  // Cancelled part way: no file, nothing added.
  Recorder stop(3);
  EXPECT_EQ(archive.UnpackToFile(member, "out.txt", &stop).status(), Status::Cancelled);
  Recorder stopAgain(3);
  EXPECT_EQ(writer.AddMemory({"MORE.TXT"}, text, &stopAgain).status(), Status::Cancelled);
  EXPECT_EQ(writer.memberCount(), 1);
  vark::ArchiveWriter onlyOne;
  ASSERT_TRUE(onlyOne.AddMemory({"TEXT.TXT"}, text));
  EXPECT_EQ(writer.bytes(), onlyOne.bytes());
  Recorder stopStream(3);
  std::vector<uint8_t> out;
  EXPECT_EQ(vark::UnpackStream(vark::Method::Cpy, text, static_cast<uint32_t>(text.size()), out, nullptr,
                               &stopStream)
                .status(),
            Status::Cancelled);
  EXPECT_EQ(FolderTree(), std::vector<std::string>{});
}

TEST(Streaming, MembersAreCopiedUnchangedToAppendToAnArchive) {
  TempDir dir;
  vark::ArchiveWriter first;
  ASSERT_TRUE(first.AddMemory({"ONE.TXT", 0x21, 0x28CF0000}, TextBytes(9000)));
  ASSERT_TRUE(first.AddMemory({"DIR\\TWO.TXT"}, TextBytes(70000, 2)));
  ASSERT_TRUE(first.WriteTo("arc.zq"));
  ASSERT_EQ(::chmod("arc.zq", 0640), 0);

  // Appending: the old members copied into a new file over the same name.
  {
    vark::Archive old;
    ASSERT_TRUE(vark::Archive::Open("arc.zq", old));
    vark::ArchiveWriter writer;
    ASSERT_TRUE(writer.StreamToFile("arc.zq"));
    for (const vark::Member& m : old.members()) ASSERT_TRUE(writer.CopyMember(old, m));
    ASSERT_TRUE(writer.AddMemory({"THREE.TXT"}, Bytes("three")));
    ASSERT_TRUE(writer.Finish());
  }
  vark::ArchiveWriter all;
  ASSERT_TRUE(all.AddMemory({"ONE.TXT", 0x21, 0x28CF0000}, TextBytes(9000)));
  ASSERT_TRUE(all.AddMemory({"DIR\\TWO.TXT"}, TextBytes(70000, 2)));
  ASSERT_TRUE(all.AddMemory({"THREE.TXT"}, Bytes("three")));
  EXPECT_EQ(ReadBytes("arc.zq"), all.bytes());
  struct stat info {};
  ASSERT_EQ(::stat("arc.zq", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the replaced archive's permissions";

  // A member whose data run past the end is not copied.
  std::vector<uint8_t> cut = all.bytes();
  cut.resize(cut.size() - 2);
  vark::Archive damaged;
  ASSERT_TRUE(vark::Archive::FromMemory(cut, damaged));
  vark::ArchiveWriter writer;
  EXPECT_EQ(writer.CopyMember(damaged, damaged.members()[2]).status(), Status::Damaged);
  EXPECT_EQ(writer.memberCount(), 0);
}

// The memory bounds: a member is unpacked to a file, a descriptor or a Sink
// and a file is added without either being held whole. (bench/ measures the
// 2 GiB and 1 GiB cases with /usr/bin/time.)
TEST(Streaming, LargeMembersAreNeverHeldWhole) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's shadow memory says nothing about the library's";
#endif
  constexpr uint64_t kSize = 40u << 20;
  constexpr uint64_t kBoundKib = 16 * 1024;
  TempDir dir;
  MakeZeros("zeros.bin", kSize);
  const auto added = PeakGrowthKib([] {
    vark::ArchiveWriter writer;
    ASSERT_TRUE(writer.StreamToFile("big.zq"));
    vark::Result r = writer.AddFile("zeros.bin", "ZEROS.BIN");
    ASSERT_TRUE(r) << r.message();
    ASSERT_TRUE(writer.Finish());
  });
  if (!added) GTEST_SKIP() << "no peak memory to read";
  EXPECT_LT(*added, kBoundKib) << "AddFile";
  ASSERT_LT(std::filesystem::file_size("big.zq"), 1u << 20);

  vark::Archive archive;
  ASSERT_TRUE(vark::Archive::Open("big.zq", archive));
  const vark::Member& member = archive.members()[0];
  ASSERT_EQ(member.originalSize, kSize);
  EXPECT_LT(*PeakGrowthKib([&] { ASSERT_TRUE(archive.UnpackToFile(member, "out.bin")); }), kBoundKib)
      << "UnpackToFile";
  EXPECT_EQ(std::filesystem::file_size("out.bin"), kSize);
  const int null = ::open("/dev/null", O_WRONLY);
  EXPECT_LT(*PeakGrowthKib([&] { ASSERT_TRUE(archive.UnpackToDescriptor(member, null)); }), kBoundKib)
      << "UnpackToDescriptor";
  ::close(null);
  class Count final : public vark::Sink {
    bool Write(const uint8_t*, size_t size) override {
      total += size;
      return true;
    }

   public:
    uint64_t total = 0;
  } sink;
  EXPECT_LT(*PeakGrowthKib([&] { ASSERT_TRUE(archive.Unpack(member, sink)); }), kBoundKib) << "Unpack";
  EXPECT_EQ(sink.total, kSize);
}

// AddFile refuses a file the format cannot hold before reading any of it.
TEST(Streaming, AddFileChecksTheLimitsBeforeReading) {
  TempDir dir;
  MakeZeros("huge.bin", (uint64_t{2} << 30) + 1);
  vark::ArchiveWriter writer;
  vark::Result r;
  const auto grown = PeakGrowthKib([&] { r = writer.AddFile("huge.bin", "HUGE.BIN"); });
  EXPECT_EQ(r.status(), Status::InvalidArgument) << r.message();
  if (grown) {
    EXPECT_LT(*grown, 4096u);
  }
  EXPECT_EQ(writer.AddFile("huge.bin", "..\\HUGE.BIN").status(), Status::InvalidArgument);
  EXPECT_EQ(writer.AddFile("missing.bin", "MISSING.BIN").status(), Status::NotFound);
  EXPECT_EQ(writer.memberCount(), 0);
}

}  // namespace
