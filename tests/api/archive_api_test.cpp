// The library interface on archives in memory and on disk: what is written
// reads back, every method setting, and damaged or cut archives reported
// as results.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "vark/vark.h"

namespace {

using vark::Method;
using vark::PackSettings;
using vark::Status;

// Settings that ask for one method. The writer may still store the data as CPY when that method
// would make them grow, as the noise case below shows.
PackSettings Forced(Method m) {
  PackSettings s;
  s.choice = PackSettings::Choice::Forced;
  s.forced = m;
  return s;
}

PackSettings BothWhole() {
  PackSettings s;
  s.choice = PackSettings::Choice::BothWhole;
  return s;
}

// Packs data as the only member. The check is an EXPECT because ASSERT works only in functions
// that return void; a failed add is reported and the bytes are returned all the same.
std::vector<uint8_t> ArchiveOf(const std::vector<uint8_t>& data, const PackSettings& settings = {},
                               const std::string& name = "DATA.BIN") {
  vark::ArchiveWriter writer(settings);
  vark::Result r = writer.AddMemory({name}, data);
  EXPECT_TRUE(r) << r.message();
  return writer.bytes();
}

struct RoundTripCase {
  const char* label;
  std::vector<uint8_t> data;
  PackSettings settings;
  // Null where the choice is left open; the test then asks for a packed size below half instead of
  // a method name.
  const char* method;  // what the member must end up as
};

// Each case is packed, opened again from memory, checked against its member record and unpacked.
// The inputs cover no data at all, text that packs well and noise that does not.
TEST(ArchiveApi, WrittenMembersReadBackWithTheirMethod) {
  const std::vector<uint8_t> text = TextBytes(20000);
  const std::vector<uint8_t> large = TextBytes(120000, 7);  // chosen by trials
  const std::vector<uint8_t> noise = NoisyBytes(5000);
  const std::vector<RoundTripCase> cases = {
      {"empty", {}, {}, "CPY"},
      {"text", text, {}, nullptr},
      {"large text", large, {}, nullptr},
      {"noise falls back to CPY", noise, {}, "CPY"},
      {"forced CPY", text, Forced(Method::Cpy), "CPY"},
      {"forced ASC", text, Forced(Method::Asc), "ASC"},
      {"forced HSC", large, Forced(Method::Hsc), "HSC"},
      {"forced HSC grows", noise, Forced(Method::Hsc), "CPY"},
      {"both whole on a large file", large, BothWhole(), nullptr},
  };
  for (const RoundTripCase& c : cases) {
    // Names the case in every failure reported from this round.
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> bytes = ArchiveOf(c.data, c.settings);
    vark::Archive archive;
    ASSERT_TRUE(vark::Archive::FromMemory(bytes, archive));
    // An ASSERT, since the next line would index past the end of an empty list.
    ASSERT_EQ(archive.members().size(), 1u);
    const vark::Member& m = archive.members()[0];
    EXPECT_EQ(m.name, "DATA.BIN");
    EXPECT_EQ(m.originalSize, c.data.size());
    EXPECT_EQ(m.crc, TestCrc32(c.data));
    // Holds for forced methods as well: HSC on the 5000 bytes of noise must end as CPY rather than
    // grow.
    EXPECT_LE(m.packedSize, m.originalSize);
    // The data of the only member run to the last byte of the archive, with nothing behind them.
    EXPECT_EQ(m.dataOffset + m.packedSize, bytes.size());
    if (c.method != nullptr) {
      EXPECT_STREQ(vark::MethodName(m.type), c.method);
    } else {
      // For the text of 20000 bytes this means fewer than 10000 packed bytes.
      EXPECT_LT(m.packedSize, m.originalSize / 2);
    }
    // The three stale bytes show that unpacking replaces what the vector held instead of
    // appending; the empty case must clear them.
    std::vector<uint8_t> out{1, 2, 3};
    vark::Result r = archive.UnpackToMemory(m, out);
    EXPECT_TRUE(r) << r.message();
    EXPECT_EQ(out, c.data);
  }
}

TEST(ArchiveApi, MembersKeepNamesPathsTimesAndAttributes) {
  vark::ArchiveWriter writer;
  // Given in lower case as one string; it must come back in upper case, split after the last "\"
  // into path and name.
  ASSERT_TRUE(writer.AddMemory({"sub\\dir\\read.me", 0x21, 0x28CF0000}, Bytes("hello")));
  ASSERT_TRUE(writer.AddDirectory({"SUB", 0x10, 0x28CF0000}));
  ASSERT_TRUE(writer.AddMemory({"TOP.TXT"}, Bytes("top")));
  // The directory entry counts as a member like the two files.
  EXPECT_EQ(writer.memberCount(), 3);

  vark::Archive archive;
  ASSERT_TRUE(vark::Archive::FromMemory(writer.bytes(), archive));
  ASSERT_EQ(archive.members().size(), 3u);
  EXPECT_EQ(archive.announcedCount(), 3);
  const vark::Member& file = archive.members()[0];
  EXPECT_EQ(file.path, "SUB\\DIR\\");
  EXPECT_EQ(file.name, "READ.ME");
  EXPECT_EQ(file.attributes, 0x21);
  // The high word 0x28CF is 20 * 512 + 6 * 32 + 15: year 1980 + 20, month 6, day 15. The low word
  // holds the time, here midnight.
  EXPECT_EQ(file.DosDateTime(), 0x28CF0000u);  // 2000-06-15 00:00:00
  // The first member header follows the 4 bytes that open the archive.
  EXPECT_EQ(file.headerOffset, 4u);
  // Fixed header bytes 22, path "SUB\DIR\" 8, name "READ.ME" 7: the data start at offset 41.
  EXPECT_EQ(file.dataOffset, 4u + 22 + 8 + 7);
  const vark::Member& dir = archive.members()[1];
  EXPECT_EQ(dir.type, vark::kTypeDirectoryEntry);
  EXPECT_TRUE(dir.IsDirectory());
  EXPECT_EQ(dir.packedSize, 0u);
  std::vector<uint8_t> out;
  // Unpacking a directory entry succeeds and gives no bytes, so a caller can walk all members
  // without a special case.
  EXPECT_TRUE(archive.UnpackToMemory(dir, out));
  EXPECT_TRUE(out.empty());
  // TOP.TXT was added without attributes and gets 0x20, the DOS archive bit.
  EXPECT_EQ(archive.members()[2].attributes, 0x20);
}

TEST(ArchiveApi, StoredNamesTheFormatCannotHoldAreRefused) {
  vark::ArchiveWriter writer;
  // No name at all, a path without a name, a name of 13 characters, and a path of 68 characters
  // with its "\".
  const std::vector<std::string> names = {"", "DIR\\", "THIRTEEN.CHAR", std::string(67, 'P') + "\\A"};
  for (const std::string& name : names) {
    vark::Result r = writer.AddMemory({name}, Bytes("x"));
    EXPECT_EQ(r.status(), Status::InvalidArgument) << name;
    EXPECT_FALSE(r.message().empty());
  }
  // The longest parts that fit: a path of 66 + 1 = 67 characters and a name of 12.
  EXPECT_TRUE(writer.AddMemory({std::string(66, 'P') + "\\TWELVE.CHARS"}, Bytes("x")));
  // The four refusals before it left no member behind, and the writer stayed usable.
  EXPECT_EQ(writer.memberCount(), 1);
  // The literal is split because "B" is a hexadecimal digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(writer.AddMemory({"A\xFF" "B"}, Bytes("x")).status(), Status::InvalidArgument);
}

// Alters one byte of the only member's packed data (or its stored CRC).
std::vector<uint8_t> Spoiled(std::vector<uint8_t> bytes, bool crcField) {
  // Opened just to learn the offsets; the change is made in the function's own copy of the bytes.
  vark::Archive archive;
  EXPECT_TRUE(vark::Archive::FromMemory(bytes, archive));
  const vark::Member& m = archive.members()[0];
  // The CRC field starts 9 bytes into the header. XOR with a value other than 0 is certain to
  // change the byte, whatever it held.
  bytes[crcField ? m.headerOffset + 9 : m.dataOffset + m.packedSize / 3] ^= 0x5A;
  return bytes;
}

TEST(ArchiveApi, DamagedMembersAreDamagedWithTheirName) {
  const std::vector<uint8_t> text = TextBytes(30000, 3);
  // Each method is tried with damage in the data and in the stored CRC; in the second case the
  // data are whole and the comparison at the end must fail.
  for (Method method : {Method::Cpy, Method::Asc, Method::Hsc})
    for (bool crcField : {false, true}) {
      SCOPED_TRACE(std::string(vark::MethodName(static_cast<uint8_t>(method))) + (crcField ? " crc" : " data"));
      const std::vector<uint8_t> bytes = Spoiled(ArchiveOf(text, Forced(method), "SPOILT.TXT"), crcField);
      vark::Archive archive;
      ASSERT_TRUE(vark::Archive::FromMemory(bytes, archive));
      std::vector<uint8_t> out;
      vark::Result r = archive.UnpackToMemory(archive.members()[0], out);
      EXPECT_EQ(r.status(), Status::Damaged);
      EXPECT_NE(r.message().find("SPOILT.TXT"), std::string::npos) << r.message();
      EXPECT_LE(out.size(), text.size());  // never beyond the member's size
      // Test gives no output but must reach the same verdict as unpacking.
      EXPECT_EQ(archive.Test(archive.members()[0]).status(), Status::Damaged);
    }
}

TEST(ArchiveApi, CutArchivesKeepTheMembersBeforeTheCut) {
  vark::ArchiveWriter writer;
  ASSERT_TRUE(writer.AddMemory({"ONE.TXT"}, TextBytes(4000)));
  ASSERT_TRUE(writer.AddMemory({"TWO.TXT"}, TextBytes(4000, 2)));
  const std::vector<uint8_t> whole = writer.bytes();
  vark::Archive full;
  ASSERT_TRUE(vark::Archive::FromMemory(whole, full));
  const vark::Member second = full.members()[1];

  // Inside the second header: the walk stops after the first member.
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(second.headerOffset + 10));
  vark::Archive archive;
  vark::Result r = vark::Archive::FromMemory(cut, archive);
  // A failed result still leaves the members read so far in the archive, which the checks below
  // rely on.
  EXPECT_EQ(r.status(), Status::BadArchive);
  EXPECT_NE(r.message().find("after 1 of 2"), std::string::npos) << r.message();
  ASSERT_EQ(archive.members().size(), 1u);
  EXPECT_TRUE(archive.Test(archive.members()[0]));

  // Inside the last member's data: listed, but its data are missing.
  cut.assign(whole.begin(), whole.end() - 5);
  // The last header is whole, so opening succeeds; the 5 missing bytes show only when the data are
  // read.
  ASSERT_TRUE(vark::Archive::FromMemory(cut, archive));
  r = archive.Test(archive.members()[1]);
  EXPECT_EQ(r.status(), Status::Damaged);
  EXPECT_NE(r.message().find("TWO.TXT"), std::string::npos);

  // Nothing at all, a start one byte short of the 4 that open an archive, and the signature of a
  // ZIP file.
  for (const std::vector<uint8_t>& head : {Bytes(""), Bytes("ZQ\x01"), Bytes("PK\x03\x04")})
    EXPECT_EQ(vark::Archive::FromMemory(head, archive).status(), Status::NotArchive);
}

TEST(ArchiveApi, ForeignHeadersEndTheWalkAsTheArchiverReadsThem) {
  // A header with an unknown type, and one announcing more than it holds.
  MemberSpec odd = StoredMember("ODD.TXT", "odd");
  odd.type = 0x23;
  vark::Archive archive;
  EXPECT_EQ(vark::Archive::FromMemory(BuildArchive({StoredMember("A.TXT", "a"), odd}), archive).status(),
            Status::BadArchive);
  EXPECT_EQ(archive.members().size(), 1u);
  // Data behind the announced members are never looked at.
  std::vector<uint8_t> bytes = BuildArchive({StoredMember("A.TXT", "a"), StoredMember("B.TXT", "b")}, 1);
  // Two members are present but 1 is announced: A.TXT alone is listed, and that is no error.
  ASSERT_TRUE(vark::Archive::FromMemory(bytes, archive));
  EXPECT_EQ(archive.members().size(), 1u);
}

TEST(ArchiveApi, ArchivesOnDisk) {
  TempDir dir;
  vark::ArchiveWriter writer;
  ASSERT_TRUE(writer.AddMemory({"T.TXT"}, TextBytes(9000)));
  ASSERT_TRUE(writer.WriteTo("t.zq"));
  // Writing to disk leaves the writer's own bytes unchanged, so the two can be compared.
  EXPECT_EQ(ReadBytes("t.zq"), writer.bytes());
  EXPECT_EQ(FolderTree(), std::vector<std::string>{"t.zq"});  // no temporary file left

  vark::Archive archive;
  ASSERT_TRUE(vark::Archive::Open("t.zq", archive));
  ASSERT_TRUE(archive.UnpackToFile(archive.members()[0], "out.txt"));
  EXPECT_EQ(ReadBytes("out.txt"), TextBytes(9000));

  EXPECT_EQ(vark::Archive::Open("missing.zq", archive).status(), Status::NotFound);
  // A folder gives the same status as a missing file.
  EXPECT_EQ(vark::Archive::Open(".", archive).status(), Status::NotFound);
  // WriteTo does not create a missing parent folder.
  EXPECT_EQ(writer.WriteTo("nodir/t.zq").status(), Status::WriteError);

  // A damaged member leaves no file behind.
  WriteBytes("bad.zq", Spoiled(writer.bytes(), true));
  ASSERT_TRUE(vark::Archive::Open("bad.zq", archive));
  // A wrong CRC is known only once the whole member is unpacked, so this shows that the finished
  // output does not stay either.
  EXPECT_EQ(archive.UnpackToFile(archive.members()[0], "bad.txt").status(), Status::Damaged);
  EXPECT_EQ(FolderTree(), (std::vector<std::string>{"bad.zq", "out.txt", "t.zq"}));
}

// An Input of the caller's over bytes in memory, read from every thread.
class BytesInput final : public vark::Input {
 public:
  explicit BytesInput(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  // Takes the offset with each call and keeps no read position, so calls from several threads do
  // not disturb each other. It returns the number of bytes copied, 0 at or past the end.
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t size) const override {
    // Must come before the subtraction below, which is unsigned and would wrap for an offset past
    // the end.
    if (offset >= bytes_.size()) return 0;
    // A read across the end is shortened: of 10 bytes, 5 asked for at offset 8 give 2.
    const size_t n = std::min<size_t>(size, bytes_.size() - offset);
    std::copy_n(bytes_.data() + offset, n, buffer);
    return static_cast<long>(n);
  }

 private:
  // Never changed after construction, so the threads need no lock.
  std::vector<uint8_t> bytes_;
};

TEST(ArchiveApi, OneArchiveUnpacksOnSeveralThreadsAtOnce) {
  TempDir dir;
  vark::ArchiveWriter writer;
  std::vector<std::vector<uint8_t>> inputs;
  for (unsigned i = 0; i < 6; ++i) {
    // Sizes from 15000 to 60000 with a seed of their own, so that output landing in the wrong slot
    // would show.
    inputs.push_back(TextBytes(15000 + 9000 * i, i + 1));
    ASSERT_TRUE(writer.AddMemory({"M" + std::to_string(i) + ".TXT"}, inputs.back()));
  }
  ASSERT_TRUE(writer.WriteTo("m.zq"));
  for (bool fromInput : {false, true}) {
    SCOPED_TRACE(fromInput ? "an Input" : "a file");
    vark::Archive archive;
    // The archive takes over the Input through the unique_ptr.
    ASSERT_TRUE(fromInput ? vark::Archive::FromInput(std::make_unique<BytesInput>(writer.bytes()), archive)
                          : vark::Archive::Open("m.zq", archive));
    // Sized before the threads start: each thread writes its own element, and the vectors never
    // move them.
    std::vector<std::vector<uint8_t>> outputs(inputs.size());
    std::vector<vark::Result> results(inputs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < inputs.size(); ++i)
      threads.emplace_back([&, i] { results[i] = archive.UnpackToMemory(archive.members()[i], outputs[i]); });
    // All threads must have ended before the results are read and before the archive goes out of
    // scope.
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_TRUE(results[i]) << results[i].message();
      EXPECT_EQ(outputs[i], inputs[i]) << i;
    }
  }
}

}  // namespace
