// The end status scripts rely on, and the lines that say what went wrong:
// damaged and cut archives, members of the wrong length, masks that match
// nothing, what a walk skips.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/vark_runner.h"
#include "support/archive_builder.h"

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

RunResult Vark(const std::string& line) {
  RunResult r = RunVark(Args(line));
  EXPECT_TRUE(r.Exited()) << line << "\n" << r.Describe();
  return r;
}

// Packs a.txt with ASC and b.txt with HSC into arc.zq and returns its bytes.
std::vector<uint8_t> PackedArchive() {
  WriteBytes("a.txt", TextBytes(3120, 4));
  WriteBytes("b.txt", TextBytes(5000, 9));
  EXPECT_EQ(Vark("a /q /1 arc a.txt").exitCode, 0);
  EXPECT_EQ(Vark("a /q /2 arc b.txt").exitCode, 0);
  const std::vector<uint8_t> bytes = ReadBytes("arc.zq");
  ::unlink("a.txt");
  ::unlink("b.txt");
  return bytes;
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

using Status = InTempDir;

// t, x and e agree: a sound archive ends with 0; a damaged member says "CRC
// Error" and a cut archive "Error in archive" after the last member, the run
// goes on, and the end status is 7.
TEST_F(Status, DamageAndCutArchivesEndWithSeven) {
  const std::vector<uint8_t> clean = PackedArchive();
  std::vector<uint8_t> flipped = clean;
  flipped[4 + 30] ^= 0x10;  // inside the first member's packed data
  const std::vector<uint8_t> stored = BuildArchive({StoredMember("A.TXT", "alpha"), StoredMember("B.TXT", "bravo")});
  std::vector<uint8_t> storedFlip = stored;
  storedFlip[std::search(storedFlip.begin(), storedFlip.end(), stored.end() - 5, stored.end()) - storedFlip.begin()] ^= 1;
  // Three members announced, two there.
  const std::vector<uint8_t> cut = BuildArchive({StoredMember("A.TXT", "alpha"), StoredMember("B.TXT", "bravo")}, 3);
  // The last stored member cut short: its bytes that are there, then the end.
  const std::vector<uint8_t> storedCut(stored.begin(), stored.end() - 2);
  struct Case {
    const char* what;
    const std::vector<uint8_t>& bytes;
    int code;
    const char* tail;  // the end of standard output
    size_t crcErrors;
    const char* err;   // standard error: a log does not hide why the status is 7
  };
  const Case cases[] = {
      {"clean packed", clean, 0, "CRC OK\n", 0, ""},
      {"clean stored", stored, 0, "CRC OK\n", 0, ""},
      {"flipped packed byte", flipped, 7, "B.TXT CRC OK\n", 1, "vark: CRC Error: A.TXT\n"},
      {"flipped stored byte", storedFlip, 7, "B.TXT CRC Error\n", 1, "vark: CRC Error: B.TXT\n"},
      {"fewer members than announced", cut, 7, "B.TXT CRC OK\nError in archive\n", 0, "vark: Error in archive\n"},
      {"stored member cut short", storedCut, 7, "B.TXT CRC Error\n", 1, "vark: CRC Error: B.TXT\n"},
  };
  for (const Case& c : cases) {
    for (const char* line : {"t arc", "x /o arc", "e /o arc"}) {
      SCOPED_TRACE(std::string(c.what) + ": " + line);
      TempDir fresh;
      WriteBytes("arc.zq", c.bytes);
      RunResult r = Vark(line);
      EXPECT_EQ(r.exitCode, c.code) << r.Describe();
      EXPECT_TRUE(EndsWith(r.out, c.tail)) << r.Describe();
      EXPECT_EQ(Count(r.out, "CRC Error"), c.crcErrors) << r.Describe();
      EXPECT_EQ(Count(r.out, "CRC OK"), 2 - c.crcErrors) << r.Describe();
      EXPECT_EQ(r.err, c.err) << r.Describe();
    }
  }
}

// A stream that ends at its end symbol short of the size its header states,
// or that would run past it, is damaged even when its CRC matches the bytes.
TEST_F(Status, MemberOfAnotherLengthThanStatedIsACrcError) {
  const std::vector<uint8_t> archive = PackedArchive();
  const uint32_t original = Get32(archive, 4 + 5);
  ASSERT_EQ(original, 3120u);
  for (uint32_t stated : {uint32_t{2147483647}, original + 1, original - 1}) {
    SCOPED_TRACE(stated);
    std::vector<uint8_t> bytes = archive;
    Put32(bytes, 4 + 5, stated);
    WriteBytes("arc.zq", bytes);
    RunResult r = Vark("t arc");
    EXPECT_EQ(r.exitCode, 7) << r.Describe();
    EXPECT_NE(r.out.find("Testing ASC A.TXT CRC Error\n"), std::string::npos) << r.Describe();
    EXPECT_NE(r.out.find("Testing HSC B.TXT CRC OK\n"), std::string::npos) << r.Describe();
  }
}

TEST_F(Status, DamageOutranksAFileThatCouldNotBeCreated) {
  MemberSpec bad = StoredMember("B.TXT", "bravo");
  bad.crc = 1;
  WriteBytes("ARC.ZQ", BuildArchive({StoredMember("A.TXT", "alpha"), bad}));
  fs::create_directory("a.txt");
  RunResult both = Vark("e /q /o arc");
  EXPECT_EQ(both.exitCode, 7) << both.Describe();
  EXPECT_NE(both.out.find("Could not create A.TXT\n"), std::string::npos) << both.Describe();
  // Declining every question is no failure.
  fs::remove("a.txt");
  WriteText("a.txt", "old");
  WriteBytes("ARC.ZQ", BuildArchive({StoredMember("A.TXT", "alpha")}));
  RunResult declined = RunVark(Args("e arc"), Console::Terminal, {{"(y/n/a/q) ", "n"}});
  EXPECT_EQ(declined.exitCode, 0) << declined.Describe();
  EXPECT_EQ(ReadText("a.txt"), "old");
}

// Each mask that finds nothing is named on standard error; the messages and
// codes for "nothing at all" stay.
TEST_F(Status, MasksThatMatchNothingAreNamed) {
  struct Case {
    const char* line;
    int code;
    std::string err;
    const char* out;  // a text standard output must hold ("" = any)
  };
  // The run is incomplete (15), and a summary line ends standard error.
  const std::string one = "vark: 1 mask matched nothing\n";
  const Case cases[] = {
      {"t arc a.txt nosuch.txt", 15, "vark: warning: NOSUCH.TXT selects no member\n" + one, "Testing CPY A.TXT CRC OK\n"},
      {"e /o arc *.c *.txt", 15, "vark: warning: *.C selects no member\n" + one, "CRC OK\n"},
      {"l arc x*.*", 15, "vark: warning: X*.* selects no member\n" + one, ""},
      {"d arc nosuch.txt", 15, "vark: warning: NOSUCH.TXT selects no member\n" + one, "Nothing to do!\n"},
      {"t arc @masks", 15, "vark: warning: NONE.TXT selects no member\n" + one, "CRC OK\n"},
      {"a new a.txt nosuch.*", 15, "vark: warning: NOSUCH.* matches no file\n" + one, "Packing "},
      // Nothing at all is still fatal: its message is the last line.
      {"a new nosuch.*", 8, "vark: warning: NOSUCH.* matches no file\nvark: Nothing to add\n", "Nothing to add\n"},
      {"t arc", 0, "", "CRC OK\n"},  // the default mask is nobody's name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir fresh;
    WriteText("a.txt", "alpha");
    WriteText("masks", "a.txt\nnone.txt\n");
    WriteBytes("ARC.ZQ", BuildArchive({StoredMember("A.TXT", "alpha"), StoredMember("B.TXT", "bravo")}));
    RunResult r = Vark(c.line);
    EXPECT_EQ(r.exitCode, c.code) << r.Describe();
    EXPECT_EQ(r.err, c.err) << r.Describe();
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.Describe();
  }
}

// What a walk cannot show is named, and counted once at its end.
TEST_F(Status, WalkNamesAndCountsWhatItSkips) {
  fs::create_directory("sub");
  WriteText("sub/keep.txt", "kept");
  WriteText("Long File Name.txt", "x");
  ASSERT_EQ(::mkfifo("sub/pipe", 0666), 0);
  ASSERT_EQ(::symlink("nowhere", "gone"), 0);
  ASSERT_EQ(::symlink("sub", "loop"), 0);
  RunResult r = Vark("a /r arc *.*");
  EXPECT_EQ(r.exitCode, 15) << r.Describe();
  const std::vector<std::string> lines = {
      "vark: warning: skipped Long File Name.txt: not a DOS 8.3 name\n",
      "vark: warning: skipped gone: dangling link\n",
      "vark: warning: skipped loop: link to a directory\n",
      "vark: warning: skipped sub/pipe: FIFO\n",
  };
  for (const std::string& line : lines) EXPECT_EQ(Count(r.err, line), 1u) << line << r.Describe();
  EXPECT_TRUE(EndsWith(r.err, "vark: 4 entries skipped\n")) << r.Describe();
  EXPECT_EQ(Count(r.err, "\n"), lines.size() + 1) << r.Describe();
  EXPECT_NE(r.out.find("Packing CPY SUB\\KEEP.TXT"), std::string::npos) << r.Describe();

  // A flat walk with d searches the folder twice: each entry is named once.
  RunResult flat = Vark("a /d flat *.*");
  EXPECT_EQ(Count(flat.err, "Long File Name.txt"), 1u) << flat.Describe();
  EXPECT_EQ(Count(flat.err, "loop: link to a directory"), 1u) << flat.Describe();

  // A walk that skips nothing says nothing.
  RunResult clean = Vark("a arc sub\\keep.txt");
  EXPECT_EQ(clean.err, "") << clean.Describe();
}

TEST_F(Status, ConversionNamesTheProgramItMade) {
  WriteBytes("ARC.ZQ", BuildArchive({StoredMember("A.TXT", "alpha")}));
  RunResult r = Vark("s arc");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(EndsWith(r.out, "Archive: ARC.ZQ (1 files)\n\nCreated ARC.EXE\n")) << r.Describe();
  EXPECT_TRUE(fs::exists("arc.exe"));
  ASSERT_EQ(::unlink("arc.exe"), 0);
  RunResult quiet = Vark("s /q arc");
  EXPECT_EQ(quiet.exitCode, 0) << quiet.Describe();
  EXPECT_EQ(quiet.out, "") << quiet.Describe();
  EXPECT_TRUE(fs::exists("arc.exe"));
}

}  // namespace
