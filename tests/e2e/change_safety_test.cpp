// Changes of archives that must never collide or leave a broken archive:
// runs at the same time, runs killed at any moment, output that nobody
// reads, list files that are missing, absolute paths that look like
// switches, and a current folder that cannot be written.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/vark_runner.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;


std::set<std::string> MemberSet(const std::string& archive) {
  const std::vector<std::string> names = ListedMembers(archive);
  return {names.begin(), names.end()};
}

// vark t passes: exit 0, one "CRC OK" per member and no CRC error.
void ExpectTestsOk(const std::string& archive, size_t members) {
  RunResult t = RunVark({"t", archive});
  ASSERT_TRUE(t.Exited()) << t.Describe();
  EXPECT_EQ(t.exitCode, 0) << t.Describe();
  EXPECT_EQ(Count(t.out, "CRC OK"), members) << t.Describe();
  EXPECT_EQ(Count(t.out, "CRC Error"), 0u) << t.Describe();
}

std::string Upper(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// The entry of the current folder that a DOS name names, whatever the case
// of its host name; empty when there is none.
std::string Entry(const std::string& dosName) {
  for (const auto& e : fs::directory_iterator("."))
    if (Upper(e.path().filename().string()) == dosName) return e.path().filename().string();
  return {};
}

bool Exists(const std::string& dosName) { return !Entry(dosName).empty(); }

// The bytes of the archive ARC.ZQ; empty when there is none.
std::vector<uint8_t> Archive() {
  const std::string name = Entry("ARC.ZQ");
  return name.empty() ? std::vector<uint8_t>{} : ReadBytes(name);
}

// Puts the old archive back (or removes the archive, for none).
void RestoreArchive(const std::vector<uint8_t>& bytes) {
  const std::string name = Entry("ARC.ZQ");
  if (!name.empty()) fs::remove(name);
  if (!bytes.empty()) WriteBytes("ARC.ZQ", bytes);
}

void ExpectNoTemporaryArchive(const std::string& folder = ".") {
  for (const std::string& name : TemporaryArchives(folder)) ADD_FAILURE() << name << " left behind in " << folder;
}

using ChangeSafety = InTempDir;

// Two runs with m, each on its own archive, in one folder: each archive gets
// all its files, and a file is deleted only once its member is in place.
TEST_F(ChangeSafety, ConcurrentMovesIntoTwoArchivesOfOneFolder) {
  std::set<std::string> expectedOne, expectedTwo;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string a = "a" + std::to_string(round) + ".dat";
    const std::string b = "b" + std::to_string(round) + ".dat";
    WriteBytes(a, TextBytes(150000, 2 * round + 1));
    WriteBytes(b, TextBytes(150000, 2 * round + 2));
    Child one({"a", "/m", "one", a});
    Child two({"a", "/m", "two", b});
    ASSERT_TRUE(one.Started() && two.Started());
    EXPECT_EQ(one.Finish(), 0) << one.out();
    EXPECT_EQ(two.Finish(), 0) << two.out();
    expectedOne.insert(Upper(a));
    expectedTwo.insert(Upper(b));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    ExpectNoTemporaryArchive();
    if (HasFailure()) break;
  }
  EXPECT_EQ(MemberSet("one"), expectedOne);
  EXPECT_EQ(MemberSet("two"), expectedTwo);
  ExpectTestsOk("one", expectedOne.size());
  ExpectTestsOk("two", expectedTwo.size());
}

// Two changes of one archive at the same time (two adds, or an add and a
// delete): the second waits for the first, and neither change is lost; a
// test run alongside them sees a sound archive.
TEST_F(ChangeSafety, ConcurrentChangesOfOneArchiveAllLand) {
  WriteBytes("base.txt", TextBytes(20000));
  ASSERT_EQ(RunVark(Args("a /q arc base.txt")).exitCode, 0);
  std::set<std::string> expected = {"BASE.TXT"};
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string p = "p" + std::to_string(round) + ".dat";
    const std::string q = "q" + std::to_string(round) + ".dat";
    WriteBytes(p, TextBytes(150000, round + 1));
    WriteBytes(q, TextBytes(100000, round + 50));
    const bool deleting = round % 2 == 1;
    const std::string earlier = "p" + std::to_string(round - 1) + ".dat";
    Child first({"a", "arc", p});
    Child second(deleting ? std::vector<std::string>{"d", "arc", earlier} : std::vector<std::string>{"a", "arc", q});
    // A reader meanwhile takes no lock and sees a whole archive, old or new.
    Child reader(Args("t arc"));
    ASSERT_TRUE(first.Started() && second.Started() && reader.Started());
    EXPECT_EQ(first.Finish(), 0) << first.out();
    EXPECT_EQ(second.Finish(), 0) << second.out();
    EXPECT_EQ(reader.Finish(), 0) << reader.out();
    EXPECT_EQ(reader.out().find("CRC Error"), std::string::npos) << reader.out();
    expected.insert(Upper(p));
    if (deleting)
      expected.erase(Upper(earlier));
    else
      expected.insert(Upper(q));
    EXPECT_EQ(MemberSet("arc"), expected);
    ExpectNoTemporaryArchive();
    if (HasFailure()) break;
  }
  ExpectTestsOk("arc", expected.size());
}

// Two runs that create the same new archive: the one that finishes first
// creates it; the other finds the name taken, changes nothing and says so.
TEST_F(ChangeSafety, SecondCreatorOfANewArchiveChangesNothing) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir fresh;
    WriteBytes("x.dat", TextBytes(120000, 1));
    WriteBytes("y.dat", TextBytes(120000, 2));
    Child x({"a", "/m", "new", "x.dat"});
    Child y({"a", "/m", "new", "y.dat"});
    ASSERT_TRUE(x.Started() && y.Started());
    const int codes[2] = {x.Finish(), y.Finish()};
    const Child* runs[2] = {&x, &y};
    std::set<std::string> stored;
    for (int i = 0; i < 2; ++i) {
      const std::string file = i == 0 ? "x.dat" : "y.dat";
      if (codes[i] == 0) {
        stored.insert(Upper(file));
        EXPECT_FALSE(fs::exists(file)) << runs[i]->out();
      } else {
        EXPECT_EQ(codes[i], 9) << runs[i]->out();
        EXPECT_NE(runs[i]->out().find("Can't copy temporary file to target archive"), std::string::npos)
            << runs[i]->out();
        EXPECT_NE(runs[i]->out().find("another run created it meanwhile"), std::string::npos) << runs[i]->out();
        EXPECT_TRUE(fs::exists(file));
      }
    }
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(MemberSet("new"), stored);
    ExpectTestsOk("new", stored.size());
    ExpectNoTemporaryArchive();
    if (HasFailure()) break;
  }
}

// While another run holds the archive, a change waits and says so; when the
// other run has put a new archive under the name, the change acts on that.
TEST_F(ChangeSafety, WaitingChangeActsOnTheArchiveTheNameHoldsThen) {
  WriteText("a.txt", "alpha");
  WriteText("b.txt", "bravo");
  WriteText("c.txt", "charlie");
  ASSERT_EQ(RunVark(Args("a /q arc a.txt b.txt")).exitCode, 0);
  ASSERT_EQ(RunVark(Args("a /q other a.txt c.txt")).exitCode, 0);
  const std::vector<uint8_t> before = Archive();
  int held = ::open(Entry("ARC.ZQ").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  Child d(Args("d arc a.txt"));
  ASSERT_TRUE(d.Started());
  ASSERT_TRUE(d.WaitFor("vark: waiting for ARC.ZQ: another run is changing it\n", 10)) << d.out();
  // Ctrl-C while waiting ends that run as at any other moment.
  Child givenUp(Args("a arc c.txt"));
  ASSERT_TRUE(givenUp.WaitFor("another run is changing it", 10)) << givenUp.out();
  ::kill(givenUp.pid(), SIGINT);
  EXPECT_EQ(givenUp.Finish(), 27) << givenUp.out();
  EXPECT_EQ(Archive(), before);
  EXPECT_EQ(d.out().find("Deleting"), std::string::npos) << d.out();
  // What another run does at its end: a new archive replaces the old one.
  ASSERT_EQ(::rename(Entry("OTHER.ZQ").c_str(), Entry("ARC.ZQ").c_str()), 0);
  ::close(held);
  EXPECT_EQ(d.Finish(), 0) << d.out();
  EXPECT_EQ(ListedMembers("arc"), (std::vector<std::string>{"C.TXT"})) << d.out();
  ExpectNoTemporaryArchive();
}

// A run killed at a random moment: under the archive's name lies the old
// archive or the new one, byte for byte, or for a new archive nothing. Only
// temporary archives may stay behind, and the next run neither touches nor
// packs them.
TEST_F(ChangeSafety, KilledRunLeavesOldOrNewArchive) {
  WriteBytes("small.txt", TextBytes(3000, 7));
  WriteBytes("big.txt", TextBytes(150000, 3));
  WriteBytes("stored.bin", NoisyBytes(1u << 20));
  struct Scenario {
    const char* name;
    std::vector<std::string> prepare;  // makes the old archive; empty: none
    std::vector<std::string> command;
  };
  const Scenario scenarios[] = {
      {"add to an existing archive", Args("a /q arc small.txt"), Args("a arc big.txt")},
      {"delete from an existing archive", Args("a /q /0 arc small.txt stored.bin"), Args("d arc small.txt")},
      {"add to a new archive", {}, Args("a arc big.txt")},
  };
  std::mt19937 random(12345);
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    RestoreArchive({});
    std::vector<uint8_t> before;
    if (!s.prepare.empty()) {
      ASSERT_EQ(RunVark(s.prepare).exitCode, 0);
      before = Archive();
    }
    const auto start = Clock::now();
    ASSERT_EQ(RunVark(s.command).exitCode, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    const std::vector<uint8_t> after = Archive();
    ASSERT_FALSE(after.empty());
    ASSERT_NE(after, before);

    std::map<std::string, int> outcomes;
    for (int round = 0; round < 20; ++round) {
      RestoreArchive(before);
      Child run(s.command);
      ASSERT_TRUE(run.Started());
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<long>(0, took * 5 / 4)(random)));
      run.Kill();
      if (!Exists("ARC.ZQ")) {
        EXPECT_TRUE(before.empty()) << "round " << round << ": the old archive is gone";
        ++outcomes["none"];
        continue;
      }
      const std::vector<uint8_t> now = Archive();
      const bool old = !before.empty() && now == before;
      EXPECT_TRUE(old || now == after) << "round " << round << ": a mix of " << now.size() << " bytes";
      ++outcomes[old ? "old" : "new"];
    }
    // What the killed runs left: temporary archives only, which the next run
    // leaves alone.
    std::map<std::string, std::vector<uint8_t>> leftovers;
    for (const std::string& name : TemporaryArchives()) leftovers[name] = ReadBytes(name);
    RestoreArchive(before);
    RunResult next = RunVark(s.command);
    EXPECT_EQ(next.exitCode, 0) << next.Describe();
    EXPECT_EQ(Archive(), after);
    for (const auto& [name, bytes] : leftovers) EXPECT_EQ(ReadBytes(name), bytes) << name;
    EXPECT_EQ(TemporaryArchives().size(), leftovers.size());
    RunResult all = RunVark(Args("a /q /0 again *.*"));
    EXPECT_EQ(all.exitCode, 0) << all.Describe();
    for (const std::string& member : ListedMembers("again")) EXPECT_NE(member.rfind("~VARK~", 0), 0u) << member;
    fs::remove(Entry("AGAIN.ZQ"));
    for (const auto& [name, bytes] : leftovers) fs::remove(name);
    std::string seen;
    for (const auto& [outcome, n] : outcomes) seen += outcome + " " + std::to_string(n) + " ";
    RecordProperty(std::string("outcomes: ") + s.name, seen);
  }
}

// Output that nobody reads any more ("| head -c 100"): the run ends through
// the I/O-error exit and cleans up like a fatal error.
TEST_F(ChangeSafety, ClosedOutputPipeChangesNothing) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing archive" : "new archive");
    TempDir fresh;
    WriteBytes("a.txt", TextBytes(3u << 20, 5));
    WriteBytes("b.txt", TextBytes(4000, 6));
    std::vector<uint8_t> before;
    if (existing) {
      WriteBytes("old.dat", TextBytes(5000, 9));
      ASSERT_EQ(RunVark(Args("a /q arc old.dat")).exitCode, 0);
      before = Archive();
    }
    const std::string script = std::string("{ \"$0\" a /m ") + (existing ? "arc" : "new") +
                               " *.txt; echo $? > status; } | head -c 100 > /dev/null";
    Child shell({"-c", script, VarkBinary()}, ChildOptions{"/bin/sh"});
    ASSERT_TRUE(shell.Started());
    EXPECT_EQ(shell.Finish(), 0) << shell.out();
    EXPECT_EQ(ReadText("status"), "12\n") << shell.out();
    EXPECT_NE(shell.out().find("vark: I/O error: cannot write standard output"), std::string::npos) << shell.out();
    if (existing)
      EXPECT_EQ(Archive(), before);
    else
      EXPECT_FALSE(Exists("NEW.ZQ"));
    EXPECT_TRUE(fs::exists("a.txt"));
    EXPECT_TRUE(fs::exists("b.txt"));
    ExpectNoTemporaryArchive();
  }
}

// A list file that cannot be opened is named, and nothing is changed: the
// default mask must not take its place.
TEST_F(ChangeSafety, MissingListFileChangesNothing) {
  WriteText("a.txt", "alpha");
  WriteText("b.txt", "bravo");
  ASSERT_EQ(RunVark(Args("a /q arc a.txt b.txt")).exitCode, 0);
  const std::vector<uint8_t> before = Archive();
  fs::create_directory("out");
  for (const char* line : {"d arc @missing.lst", "a arc /x@missing.lst *.*", "a /m new @missing.lst",
                           "x arc @missing.lst out\\", "d arc a.txt @nodir\\list"}) {
    SCOPED_TRACE(line);
    RunResult r = RunVark(Args(line));
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 13) << r.Describe();
    const std::string name = std::string(line).find("nodir") != std::string::npos ? "NODIR\\LIST" : "MISSING.LST";
    EXPECT_NE(r.out.find("Can't open list file " + name + "\n"), std::string::npos) << r.Describe();
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.Describe();
    EXPECT_EQ(Archive(), before);
    EXPECT_FALSE(Exists("NEW.ZQ"));
    EXPECT_TRUE(fs::is_empty("out"));
    EXPECT_TRUE(fs::exists("a.txt") && fs::exists("b.txt"));
    ExpectNoTemporaryArchive();
  }
}

// "vark a /r ../mv.zq /mnt/usb/photo.jpg" moved the whole current folder
// when "/mnt/..." was read as the switch m; an absolute "d" mask was "/t" and
// dropped every member.
TEST_F(ChangeSafety, AbsolutePathsAreNamesNotSwitches) {
  const std::string root = fs::current_path().string();
  fs::create_directories("usb");
  fs::create_directories("work/sub");
  WriteText("usb/photo.jpg", "not really a jpeg");
  WriteText("work/one.txt", "one");
  WriteText("work/sub/two.txt", "two");
  ASSERT_EQ(::chdir("work"), 0);
  RunResult r = RunVark({"a", "/r", "../mv.zq", root + "/usb/photo.jpg"});
  ASSERT_EQ(::chdir(".."), 0);
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.out.find("Deleting"), std::string::npos) << r.Describe();
  EXPECT_EQ(ListedMembers("mv"), (std::vector<std::string>{"PHOTO.JPG"})) << r.Describe();
  std::vector<std::string> tree = FolderTree();
  EXPECT_EQ(std::erase(tree, Entry("MV.ZQ")), 1u);
  EXPECT_EQ(tree, (std::vector<std::string>{"usb/", "usb/photo.jpg", "work/", "work/one.txt", "work/sub/",
                                            "work/sub/two.txt"}));

  ASSERT_EQ(RunVark(Args("a /q arc work\\one.txt work\\sub\\two.txt")).exitCode, 0);
  const std::vector<uint8_t> before = Archive();
  RunResult d = RunVark({"d", "arc", root + "/usb/one.txt"});
  EXPECT_EQ(d.exitCode, 15) << d.Describe();  // the path selects no member
  EXPECT_NE(d.out.find("Nothing to do!"), std::string::npos) << d.Describe();
  EXPECT_EQ(Archive(), before);
}

// The temporary archive lies in the archive's folder, so a current folder
// that cannot be written does not stop a change.
TEST_F(ChangeSafety, ChangesFromAReadOnlyCurrentFolder) {
  fs::path unreachable;
  const uid_t user = UserWhoFeelsModes(unreachable);
  if (!unreachable.empty()) GTEST_SKIP() << "another user cannot reach " << unreachable;
  ASSERT_EQ(::chmod(".", 0755), 0);
  fs::create_directory("ro");
  fs::create_directory("arcs");
  WriteText("ro/a.txt", "alpha alpha");
  WriteText("ro/b.txt", "bravo bravo");
  ASSERT_EQ(::chmod("arcs", 0777), 0);
  ASSERT_EQ(::chmod("ro", 0555), 0);
  const std::string archive = fs::current_path().string() + "/arcs/arc";
  ASSERT_EQ(::chdir("ro"), 0);
  struct Back {
    ~Back() {
      if (::chdir("..") != 0) {
      }
    }
  } back;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"a", archive, "a.txt"}, {"a", archive, "b.txt"}, {"d", archive, "a.txt"}}) {
    SCOPED_TRACE(command[0] + " " + command[2]);
    Child run(command, ChildOptions{{}, 0, user});
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Finish(), 0) << run.out();
  }
  EXPECT_EQ(ListedMembers(archive), (std::vector<std::string>{"B.TXT"}));
  ExpectNoTemporaryArchive();
  ExpectNoTemporaryArchive("../arcs");
}

}  // namespace

// Deleting every member deletes the archive; when the host refuses that, the
// run must not end as if it had.
TEST_F(ChangeSafety, EmptiedArchiveThatCannotBeDeletedIsAFailure) {
  fs::path unreachable;
  const uid_t user = UserWhoFeelsModes(unreachable);
  if (!unreachable.empty()) GTEST_SKIP() << "another user cannot reach " << unreachable;
  ASSERT_EQ(::chmod(".", 0755), 0);
  fs::create_directory("ro");
  fs::create_directory("tmp");
  ASSERT_EQ(::chmod("tmp", 0777), 0);
  WriteText("ro/a.txt", "alpha alpha");
  RunResult made = RunVark(Args("a /q ro/arc ro/a.txt"));
  ASSERT_EQ(made.exitCode, 0) << made.Describe();
  ASSERT_EQ(::chmod("ro/arc.zq", 0644), 0);
  ASSERT_EQ(::chmod("ro", 0555), 0);
  const std::vector<uint8_t> before = ReadBytes("ro/arc.zq");

  Child run(Args("d /wtmp/ ro/arc *.*"), ChildOptions{{}, 0, user});
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(run.Finish(), 9) << run.out();
  EXPECT_NE(run.out().find("cannot delete ro/arc.zq"), std::string::npos) << run.out();
  ASSERT_EQ(::chmod("ro", 0755), 0);
  EXPECT_EQ(ReadBytes("ro/arc.zq"), before);
  ExpectNoTemporaryArchive("tmp");
}

// A moved file the host will not let go of stays, and the run says why.
TEST_F(ChangeSafety, MovedFileThatCannotBeDeletedIsNamedWithTheReason) {
  fs::path unreachable;
  const uid_t user = UserWhoFeelsModes(unreachable);
  if (!unreachable.empty()) GTEST_SKIP() << "another user cannot reach " << unreachable;
  ASSERT_EQ(::chmod(".", 0755), 0);
  fs::create_directory("ro");
  fs::create_directory("arcs");
  ASSERT_EQ(::chmod("arcs", 0777), 0);
  WriteText("ro/a.txt", "alpha alpha");
  ASSERT_EQ(::chmod("ro/a.txt", 0644), 0);
  ASSERT_EQ(::chmod("ro", 0555), 0);

  Child run(Args("a /m arcs/arc ro/a.txt"), ChildOptions{{}, 0, user});
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(run.Finish(), 14) << run.out();
  EXPECT_NE(run.out().find("vark: cannot delete ro/a.txt: Permission denied"), std::string::npos) << run.out();
  EXPECT_EQ(ReadText("ro/a.txt"), "alpha alpha");
  EXPECT_EQ(ListedMembers("arcs/arc"), (std::vector<std::string>{"A.TXT"}));
  ASSERT_EQ(::chmod("ro", 0755), 0);
}
