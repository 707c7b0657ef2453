// The library's archive writer against the program: the same files with the
// same switches give the same archive, byte for byte.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/vark_runner.h"
#include "support/archive_builder.h"
#include "vark/vark.h"

namespace {

// The program runs with TZ=UTC; the library reads the same file times here.
void UseUtc() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

void MakeFile(const std::string& path, const std::vector<uint8_t>& bytes, time_t t) {
  WriteBytes(path, bytes);
  timeval times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

// The host path of a stored name: the test's files have lower-case names.
std::string HostPathOf(const vark::Member& m) {
  std::string path = m.path + m.name;
  for (char& c : path) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return path;
}

struct SwitchCase {
  std::vector<std::string> switches;
  vark::PackSettings settings;
};

TEST(LibraryIdentity, WriterGivesTheBytesOfTheAddCommand) {
  UseUtc();
  TempDir dir;
  // The files in a folder of their own, the archives beside it.
  std::filesystem::create_directory("in");
  ASSERT_EQ(::chdir("in"), 0);
  const time_t t = 1592222401;  // an odd second: the 2-second step shows
  MakeFile("small.txt", TextBytes(20000), t);
  MakeFile("edge.txt", TextBytes(49152, 2), t + 60);   // the largest packed whole
  MakeFile("large.txt", TextBytes(49153, 3), t + 90);  // the smallest given trials
  MakeFile("big.dat", TextBytes(150000, 4), t);
  MakeFile("noise.bin", NoisyBytes(6000), t);
  MakeFile("empty.txt", {}, t);
  MakeFile("locked.txt", TextBytes(3000, 5), t);
  ASSERT_EQ(::chmod("locked.txt", 0444), 0);
  std::filesystem::create_directories("sub/deep");
  MakeFile("sub/deep/c.txt", TextBytes(700, 6), t);

  using Choice = vark::PackSettings::Choice;
  vark::PackSettings tuned;
  tuned.searchDepth = 16;
  tuned.distanceLimit = 512;
  const std::vector<SwitchCase> cases = {
      {{}, {}},
      {{"/0"}, {Choice::Forced, vark::Method::Cpy}},
      {{"/1"}, {Choice::Forced, vark::Method::Asc}},
      {{"/2"}, {Choice::Forced, vark::Method::Hsc}},
      {{"/1", "/2"}, {Choice::BothWhole}},
      {{"/c16", "/l512"}, tuned},
  };
  for (const SwitchCase& c : cases) {
    std::vector<std::string> args = {"a", "/q", "/r", "/d"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.push_back("../arc.zq");
    std::string label;
    for (const std::string& s : c.switches) label += s + " ";
    SCOPED_TRACE(label);
    std::filesystem::remove("../arc.zq");
    RunResult r = RunVark(args);
    ASSERT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
    const std::vector<uint8_t> expected = ReadBytes("../arc.zq");

    vark::Archive program;
    ASSERT_TRUE(vark::Archive::FromMemory(expected, program));
    ASSERT_EQ(program.members().size(), 10u);
    vark::ArchiveWriter writer(c.settings);
    for (const vark::Member& m : program.members()) {
      vark::Result added = writer.AddFile(HostPathOf(m), m.path + m.name);
      ASSERT_TRUE(added) << added.message();
    }
    EXPECT_EQ(writer.bytes(), expected);
  }
  ASSERT_EQ(::chdir(".."), 0);
}

// One rule for names: what the writer stores, "vark x" extracts below its
// folder, to the very tree ExtractTo makes; what "vark x" refuses as unsafe,
// the writer refuses to store.
TEST(LibraryIdentity, TheWriterStoresWhatTheArchiverExtracts) {
  UseUtc();
  TempDir dir;
  const std::vector<std::string> taken = {"C:\\PAS\\X.ASM", "\\ROOT\\A.TXT", "SUB\\\\B.TXT", "TOP.TXT"};
  vark::ArchiveWriter writer;
  for (const std::string& name : taken) ASSERT_TRUE(writer.AddMemory({name}, TextBytes(500))) << name;
  ASSERT_TRUE(writer.WriteTo("good.zq"));
  std::filesystem::create_directories("program");
  std::filesystem::create_directories("library");
  RunResult r = RunVark(Args("x /q good.zq program\\"));
  ASSERT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
  vark::Archive archive;
  ASSERT_TRUE(vark::Archive::Open("good.zq", archive));
  for (const vark::Member& m : archive.members()) ASSERT_TRUE(archive.ExtractTo(m, "library"));
  EXPECT_EQ(FolderTree("library"), FolderTree("program"));
  EXPECT_EQ(FolderTree("program"),
            (std::vector<std::string>{"pas/", "pas/x.asm", "root/", "root/a.txt", "sub/", "sub/b.txt", "top.txt"}));

  const std::vector<std::string> refused = {"..\\EVIL.TXT", "SUB\\..\\..\\EVIL.TXT", "C:EVIL.TXT",
                                            "SUB\\.\\EVIL.TXT", "A\\D:\\EVIL.TXT"};
  std::vector<MemberSpec> members;
  for (const std::string& stored : refused) {
    EXPECT_EQ(writer.AddMemory({stored}, Bytes("evil")).status(), vark::Status::InvalidArgument) << stored;
    const size_t cut = stored.rfind('\\');
    members.push_back(StoredMember(cut == std::string::npos ? stored : stored.substr(cut + 1), "evil",
                                   cut == std::string::npos ? "" : stored.substr(0, cut + 1)));
  }
  WriteBytes("evil.zq", BuildArchive(members));
  std::filesystem::create_directories("deep/er/out");
  r = RunVark(Args("x evil.zq deep\\er\\out\\"));
  EXPECT_TRUE(r.Exited() && r.exitCode == 11) << r.Describe();
  size_t unsafe = 0;
  for (size_t at = 0; (at = r.out.find("Unsafe path, not extracted", at)) != std::string::npos; ++at) ++unsafe;
  EXPECT_EQ(unsafe, refused.size()) << r.out;
  EXPECT_EQ(FolderTree("deep"), (std::vector<std::string>{"er/", "er/out/"}));
}

}  // namespace
