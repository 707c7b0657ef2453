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

}  // namespace
