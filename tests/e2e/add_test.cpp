// Packing and changing archives (a, f, u, d, m, trees, method choice), run as
// the real binary on real files.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/vark_runner.h"
#include "support/archive_builder.h"

namespace fs = std::filesystem;

namespace {

// 2020-06-15 12:00:01 UTC: an odd second, so the 2-second DOS step shows.
constexpr time_t kBaseTime = 1592222401;

// A member as it lies in the archive file.
struct StoredMember {
  // The checks below use 0x20 for a stored copy (CPY), 0x21 for ASC, 0x22 for HSC and 0x2E for a
  // directory entry.
  uint8_t type = 0;
  uint32_t packedSize = 0;
  uint32_t originalSize = 0;
  uint32_t crc = 0;
  std::string path;  // "\" separators
  std::string name;
  uint8_t attributes = 0;
  std::vector<uint8_t> bytes;  // header and packed data, exactly as stored
};

// Reads a little-endian 32-bit value. Each byte is widened before its shift, so a top byte of 0x80
// or more does not run into the sign bit of an int. There is no bounds check: the caller must know
// that four bytes are there.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Splits an archive written by the program into its members; fails the test
// on anything that is not a well-formed archive with an exact end.
std::vector<StoredMember> ParseArchive(const std::vector<uint8_t>& b) {
  std::vector<StoredMember> members;
  EXPECT_GE(b.size(), 4u);
  // The expectation above does not end the function, so this return is what keeps the reads of the
  // four header bytes inside the buffer.
  if (b.size() < 4) return members;
  EXPECT_EQ(b[0], 'Z');
  EXPECT_EQ(b[1], 'Q');
  const size_t count = size_t{b[2]} | size_t{b[3]} << 8;
  size_t at = 4;
  for (size_t i = 0; i < count; ++i) {
    StoredMember m;
    const size_t start = at;
    // 22 is the smallest possible header: 17 fixed bytes, the two zero bytes that end an empty
    // path and an empty name, and three more up to the attributes. Passing this check also covers
    // the Le32 reads below.
    if (at + 22 > b.size()) {
      ADD_FAILURE() << "member " << i << " cut short";
      return members;
    }
    m.type = b[at];
    m.packedSize = Le32(b, at + 1);
    m.originalSize = Le32(b, at + 5);
    m.crc = Le32(b, at + 9);
    // The type and three 32-bit values take 13 bytes; the four bytes after them are stepped over
    // unread.
    at += 17;
    // Inside the archive 0xFF separates folders; it becomes "\" here so that tests can compare
    // readable paths. A missing end byte stops the loop at the end of the buffer, and the length
    // check after the name then reports the member.
    for (; at < b.size() && b[at] != 0; ++at) m.path += b[at] == 0xFF ? '\\' : static_cast<char>(b[at]);
    ++at;
    while (at < b.size() && b[at] != 0) m.name += static_cast<char>(b[at++]);
    ++at;
    if (at + 3 > b.size()) {
      ADD_FAILURE() << "member " << i << " cut short";
      return members;
    }
    // This byte counts the header bytes that follow it, and the attributes are the second of
    // those. With a count of 2 the packed data would begin three bytes after this position.
    const size_t machine = b[at];
    m.attributes = b[at + 2];
    at += 1 + machine + m.packedSize;
    if (at > b.size()) {
      ADD_FAILURE() << "member " << i << " data cut short";
      return members;
    }
    // Taken only after the range check, since the packed size comes from the file and could point
    // past its end. Tests use these raw bytes to show that a member was copied unchanged.
    m.bytes.assign(b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(at));
    members.push_back(m);
  }
  EXPECT_EQ(at, b.size()) << "bytes after the last member";
  return members;
}

// Members opens the file itself and so needs the full name with its extension, while Listed and
// ExpectTestsOk hand "arc" to the program, which finds arc.zq.
std::vector<StoredMember> Members(const std::string& archive = "arc.zq") { return ParseArchive(ReadBytes(archive)); }

// Returns the first member with this name, whatever its path, or null. The pointer leads into the
// caller's vector, so that vector must outlive it and stay unchanged.
const StoredMember* Find(const std::vector<StoredMember>& members, const std::string& name) {
  for (const StoredMember& m : members)
    if (m.name == name) return &m;
  return nullptr;
}

std::vector<std::string> Listed(const std::string& archive = "arc") { return ListedMembers(archive); }

void SetTime(const std::string& path, time_t t) {
  // Access and modification time are both set, to whole seconds, so later comparisons need not
  // deal with fractions.
  timeval times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

time_t ModTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

bool ReadOnly(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Read-only means that no write bit is set for owner, group or others; a file writable by any of
  // them does not count.
  return (st.st_mode & 0222) == 0;
}

void MakeFile(const std::string& path, const std::vector<uint8_t>& bytes, time_t t = kBaseTime) {
  WriteBytes(path, bytes);
  // The time has to be set after the write, because writing moves the modification time to the
  // present.
  SetTime(path, t);
}

RunResult Vark(const std::string& line) {
  RunResult r = RunVark(Args(line));
  // Checks only that the program ended by itself. The exit code is left to the caller, since many
  // cases expect one other than 0.
  EXPECT_TRUE(r.Exited()) << line << "\n" << r.Describe();
  return r;
}

void ExpectTestsOk(size_t members, const std::string& archive = "arc") {
  RunResult t = RunVark({"t", archive});
  ASSERT_TRUE(t.Exited()) << t.Describe();
  EXPECT_EQ(t.exitCode, 0) << t.Describe();
  // Counting the OK lines, besides looking at the exit code, also catches a member that was
  // silently skipped.
  EXPECT_EQ(Count(t.out, "CRC OK\n"), members) << t.Describe();
  EXPECT_EQ(Count(t.out, "CRC Error"), 0u) << t.Describe();
}

// The methods of the packing lines a log shows for name (one line per
// member: the method kept, then the ratio).
std::string PackingLines(const std::string& out, const std::string& name) {
  // The result follows the fixed order CPY, ASC, HSC, not the order of the output, and names a
  // method once however often it appears. An empty string means the file was not packed at all.
  // The blank after the name keeps it from matching the start of a longer one.
  std::string lines;
  for (const char* m : {"CPY", "ASC", "HSC"})
    if (out.find(std::string("Packing ") + m + " " + name + " ") != std::string::npos) lines += m;
  return lines;
}

using AddCommand = InTempDir;

TEST_F(AddCommand, CreatesArchiveThatListsTestsAndExtractsExactly) {
  const std::vector<uint8_t> a = TextBytes(3000);
  const std::vector<uint8_t> b = Bytes("read only\n");
  MakeFile("a.txt", a);
  MakeFile("b.txt", b, kBaseTime + 60);
  MakeFile("e.txt", {});
  ASSERT_EQ(::chmod("b.txt", 0444), 0);
  // Does not match the *.txt mask; the output shows names in capitals, so the check below looks
  // for OTHER.
  MakeFile("other.dat", Bytes("not a text"));

  RunResult r = Vark("a arc *.txt");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.out.find("Creating archive ARC.ZQ\n"), std::string::npos) << r.Describe();
  EXPECT_EQ(r.out.find("OTHER"), std::string::npos) << r.Describe();
  EXPECT_EQ(r.out.find("~VARK~"), std::string::npos);
  EXPECT_TRUE(TemporaryArchives().empty());

  EXPECT_EQ(Listed(), (std::vector<std::string>{"A.TXT", "B.TXT", "E.TXT"}));
  ExpectTestsOk(3);
  std::vector<StoredMember> members = Members();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_NE(members[0].type, 0x20);  // compressible text gets packed
  EXPECT_LT(members[0].packedSize, a.size());
  EXPECT_EQ(members[0].crc, TestCrc32(a));
  // Bit 0 of the attributes is the read-only flag, taken from the 0444 mode set above.
  EXPECT_EQ(members[1].attributes & 0x01, 0x01);
  // An empty file: stored, sizes and CRC 0, a plain Packing CPY line.
  EXPECT_EQ(members[2].type, 0x20);
  EXPECT_EQ(members[2].originalSize, 0u);
  EXPECT_EQ(members[2].crc, 0u);
  EXPECT_EQ(PackingLines(r.out, "E.TXT"), "CPY");

  // The archive is carried over in memory because the fresh folder becomes the current one. It
  // holds no source files, so whatever x leaves there can only have come out of the archive.
  const std::vector<uint8_t> archive = ReadBytes("arc.zq");
  TempDir fresh;
  WriteBytes("arc.zq", archive);
  RunResult x = Vark("x arc");
  EXPECT_EQ(x.exitCode, 0) << x.Describe();
  EXPECT_EQ(ReadBytes("a.txt"), a);
  EXPECT_EQ(ReadBytes("b.txt"), b);
  EXPECT_TRUE(fs::exists("e.txt"));
  EXPECT_EQ(fs::file_size("e.txt"), 0u);
  // kBaseTime is odd, so 1592222401 comes back as 1592222400: the step rounds down, not up. Adding
  // 60 for b.txt keeps the second odd, hence the same loss of 1.
  EXPECT_EQ(ModTime("a.txt"), kBaseTime - 1);  // DOS times have 2-second steps
  EXPECT_EQ(ModTime("b.txt"), kBaseTime + 60 - 1);
  EXPECT_TRUE(ReadOnly("b.txt"));
  EXPECT_FALSE(ReadOnly("a.txt"));
}

TEST_F(AddCommand, NothingToAddAndMissingArchives) {
  MakeFile("a.txt", Bytes("alpha"));
  struct Case {
    const char* line;
    int exitCode;
    const char* message;
  };
  // Only a may start a new archive. f and u need an existing one and stop with 5 even when the
  // file they name is there; a mask without any match ends a with 8 and must not leave an empty
  // archive behind.
  const Case cases[] = {
      {"a arc nosuch.*", 8, "Nothing to add\n"},
      {"f arc", 5, "Archive: ARC.ZQ not found\n"},
      {"u arc a.txt", 5, "Archive: ARC.ZQ not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RunResult r = Vark(c.line);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.Describe();
    EXPECT_EQ(r.out.find("Packing"), std::string::npos) << r.Describe();
    EXPECT_EQ(r.out.find("Creating archive"), std::string::npos) << r.Describe();
    EXPECT_FALSE(fs::exists("arc.zq"));
    EXPECT_TRUE(TemporaryArchives().empty());
  }
}

// An archive of A.TXT, B.TXT, C.TXT, then B.TXT changed as the case says and
// a new D.TXT, then a, f or u.
TEST_F(AddCommand, AddFreshenUpdateKeepOrderAndDecidePerMember) {
  enum Change { Newer, Older, Same, SameTimeOtherSize, SameTimeReadOnly };
  struct Case {
    const char* command;
    Change change;
    bool bReplaced;
  };
  // The table holds one rule: a always replaces. f and u replace when the file is newer, or when
  // the time is equal but size or attributes differ. An older file is left alone even though its
  // size differs too (850 against 800 bytes).
  const Case cases[] = {
      {"a", Newer, true},          {"f", Newer, true},          {"u", Newer, true},
      {"a", Older, true},          {"f", Older, false},         {"u", Older, false},
      {"a", Same, true},           {"f", Same, false},          {"u", Same, false},
      {"a", SameTimeOtherSize, true}, {"f", SameTimeOtherSize, true}, {"u", SameTimeOtherSize, true},
      {"a", SameTimeReadOnly, true},  {"f", SameTimeReadOnly, true},  {"u", SameTimeReadOnly, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " change " + std::to_string(c.change));
    // Each case gets its own folder, so neither the archive nor a read-only b.txt from the
    // previous case can affect it.
    TempDir fresh;
    MakeFile("a.txt", TextBytes(900, 1));
    MakeFile("b.txt", TextBytes(800, 2));
    MakeFile("c.txt", TextBytes(700, 3));
    ASSERT_EQ(Vark("a arc a.txt b.txt c.txt").exitCode, 0);
    const std::vector<StoredMember> before = Members();
    ASSERT_EQ(before.size(), 3u);

    // Starts as the content already packed; the cases that rewrite the file change b along with
    // it, so the CRC and size checks below compare with what is really on disk.
    std::vector<uint8_t> b = TextBytes(800, 2);
    switch (c.change) {
      case Newer: b = TextBytes(850, 4), MakeFile("b.txt", b, kBaseTime + 10); break;
      case Older: b = TextBytes(850, 4), MakeFile("b.txt", b, kBaseTime - 10); break;
      case Same: break;
      case SameTimeOtherSize: b = TextBytes(801, 2), MakeFile("b.txt", b); break;
      // chmod leaves the modification time and the content alone, so the read-only attribute is
      // the only difference that f and u can see.
      case SameTimeReadOnly: ASSERT_EQ(::chmod("b.txt", 0444), 0); break;
    }
    MakeFile("d.txt", Bytes("delta"));
    const std::string command = c.command;
    RunResult r = Vark(command + " arc *.txt");
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_TRUE(TemporaryArchives().empty());

    // A replaced member keeps its place and a new one goes to the end, so B stays at index 1 in
    // every case. f never takes in new files, which leaves D out.
    std::vector<std::string> order = {"A.TXT", "B.TXT", "C.TXT"};
    if (command != "f") order.push_back("D.TXT");
    EXPECT_EQ(Listed(), order) << r.Describe();
    ExpectTestsOk(order.size());
    const std::vector<StoredMember> after = Members();
    ASSERT_EQ(after.size(), order.size());

    // A and C are identical to their files: a repacks them, f and u copy them.
    const bool repacksIdentical = command == "a";
    for (size_t i : {size_t{0}, size_t{2}}) {
      // Holds for a as well, although it packs these files again: the same file and time must give
      // the same header and data, byte for byte.
      EXPECT_EQ(after[i].bytes, before[i].bytes) << after[i].name;
      EXPECT_EQ(PackingLines(r.out, after[i].name).empty(), !repacksIdentical) << after[i].name << r.Describe();
    }
    EXPECT_EQ(PackingLines(r.out, "B.TXT").empty(), !c.bReplaced) << r.Describe();
    if (c.bReplaced) {
      EXPECT_EQ(after[1].crc, TestCrc32(b));
      EXPECT_EQ(after[1].originalSize, b.size());
      EXPECT_EQ(after[1].attributes & 0x01, c.change == SameTimeReadOnly ? 0x01 : 0x00);
    } else {
      EXPECT_EQ(after[1].bytes, before[1].bytes);
    }
  }
}

TEST_F(AddCommand, ReadOnlyArchiveIsReplacedAndStaysReadOnly) {
  MakeFile("a.txt", Bytes("alpha"));
  ASSERT_EQ(Vark("a /q arc a.txt").exitCode, 0);
  // Without any write bit on the old archive, the rewrite must still succeed, and the new file
  // must then be given the old mode.
  ASSERT_EQ(::chmod("arc.zq", 0444), 0);
  MakeFile("b.txt", Bytes("bravo"));
  RunResult r = Vark("a arc b.txt");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_TRUE(ReadOnly("arc.zq"));
  EXPECT_TRUE(TemporaryArchives().empty());
}

TEST_F(AddCommand, ReplacedArchiveKeepsItsPermissions) {
  MakeFile("a.txt", Bytes("alpha"));
  ASSERT_EQ(Vark("a /q arc a.txt").exitCode, 0);
  ASSERT_EQ(::chmod("arc.zq", 0600), 0);
  MakeFile("b.txt", Bytes("bravo"));
  ASSERT_EQ(Vark("a /q arc b.txt").exitCode, 0);
  // The mask leaves only the nine permission bits. The result must be exactly 0600, so an archive
  // that was private does not become readable by others when it is rewritten.
  EXPECT_EQ(fs::status("arc.zq").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Files named like temporary archives belong to someone else (another run,
// a killed run, the user): they are never truncated, reused, removed or
// packed, and an archive of such a name is changed like any other.
TEST_F(AddCommand, ForeignTemporaryNamesAreNeverTouchedOrPacked) {
  MakeFile("a.txt", Bytes("alpha"));
  MakeFile("b.txt", Bytes("bravo"));
  ASSERT_EQ(Vark("a /q arc a.txt b.txt").exitCode, 0);
  // The *.* masks below match both of these names, in capitals and in small letters, so leaving
  // them out has to be a deliberate exclusion by the program.
  MakeFile("~VARK~.~1~", Bytes("stale"));
  MakeFile("~vark~ab.cde", Bytes("left by a killed run"));
  // The order matters at the end: d takes B out and the last a puts it back, so the listing after
  // the loop shows A and B again.
  for (const char* line : {"a arc *.*", "a /r arc *.*", "u arc *.*", "d arc nosuch", "d arc b.txt", "a arc b.txt"}) {
    SCOPED_TRACE(line);
    RunResult r = Vark(line);
    // A mask that selects nothing leaves the run incomplete.
    EXPECT_EQ(r.exitCode, std::string(line) == "d arc nosuch" ? 15 : 0) << r.Describe();
    EXPECT_EQ(ReadBytes("~VARK~.~1~"), Bytes("stale"));
    EXPECT_EQ(ReadBytes("~vark~ab.cde"), Bytes("left by a killed run"));
    // Exactly the two files made above: a third would be a temporary archive that the run itself
    // left behind.
    EXPECT_EQ(TemporaryArchives().size(), 2u);
  }
  EXPECT_EQ(Listed(), (std::vector<std::string>{"A.TXT", "B.TXT"}));

  ASSERT_EQ(Vark("a /q ~vark~.~2~ a.txt").exitCode, 0);
  // b.txt is added before a.txt is deleted, so the archive is never emptied, which would remove
  // it.
  for (const char* line : {"a ~vark~.~2~ b.txt", "d ~vark~.~2~ a.txt"}) {
    RunResult r = Vark(line);
    EXPECT_EQ(r.exitCode, 0) << line << r.Describe();
  }
  EXPECT_EQ(Listed("~vark~.~2~"), (std::vector<std::string>{"B.TXT"}));
}

TEST_F(AddCommand, RewriteDropsUnreadableTailAndRefusesForeignFiles) {
  MakeFile("a.txt", Bytes("alpha"));
  ASSERT_EQ(Vark("a /q arc a.txt").exitCode, 0);
  std::vector<uint8_t> damaged = ReadBytes("arc.zq");
  // The member count in the header still says 1, so these three bytes lie behind the last member
  // and belong to none.
  for (int junk : {0x99, 0x01, 0x02}) damaged.push_back(static_cast<uint8_t>(junk));
  WriteBytes("arc.zq", damaged);
  MakeFile("b.txt", Bytes("bravo"));
  RunResult r = Vark("a arc b.txt");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(Members().size(), 2u);  // well-formed to its last byte
  ExpectTestsOk(2);

  // The file does not begin with the letters Z and Q. The run must refuse it with 6 before writing
  // anything, so its bytes are compared afterwards.
  WriteBytes("notarc.zq", Bytes("PK not ours"));
  RunResult foreign = Vark("a notarc b.txt");
  EXPECT_EQ(foreign.exitCode, 6) << foreign.Describe();
  EXPECT_NE(foreign.out.find("NOTARC.ZQ is not valid ZQ-archive\n"), std::string::npos) << foreign.Describe();
  EXPECT_EQ(ReadBytes("notarc.zq"), Bytes("PK not ours"));
  EXPECT_TRUE(TemporaryArchives().empty());
}

using DeleteCommand = InTempDir;

TEST_F(DeleteCommand, DropsFirstMiddleLastOrAll) {
  struct Case {
    const char* line;
    std::vector<size_t> kept;  // indexes into A, B, C
    const char* deleting;
  };
  // Without a mask d selects every member. Where several are deleted, only one of the messages is
  // looked for; the byte comparison below covers the rest.
  const Case cases[] = {
      {"d arc a.txt", {1, 2}, "Deleting A.TXT\n"},
      {"d arc b.txt", {0, 2}, "Deleting B.TXT\n"},
      {"d arc c.txt", {0, 1}, "Deleting C.TXT\n"},
      {"d arc a.txt c.txt", {1}, "Deleting C.TXT\n"},
      {"d arc", {}, "Deleting B.TXT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir fresh;
    MakeFile("a.txt", TextBytes(500, 1));
    // Sizes and seeds differ between the three files, so a copy taken from the wrong member or
    // offset cannot pass as the right one.
    MakeFile("b.txt", TextBytes(600, 2));
    MakeFile("c.txt", TextBytes(700, 3));
    ASSERT_EQ(Vark("a /q arc a.txt b.txt c.txt").exitCode, 0);
    const std::vector<StoredMember> before = Members();
    ASSERT_EQ(before.size(), 3u);

    RunResult r = Vark(c.line);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_NE(r.out.find(c.deleting), std::string::npos) << r.Describe();
    EXPECT_TRUE(TemporaryArchives().empty());
    // With no member left the archive file is removed rather than kept with a count of 0, so there
    // is nothing to read back.
    if (c.kept.empty()) {
      EXPECT_NE(r.out.find("Deleting empty archive\n"), std::string::npos) << r.Describe();
      EXPECT_FALSE(fs::exists("arc.zq"));
      continue;
    }
    // Kept members are copied byte for byte behind the new count.
    std::vector<uint8_t> expected = {'Z', 'Q', static_cast<uint8_t>(c.kept.size()), 0};
    // Dropping B, for example, gives Z, Q, 2, 0, then all of A and all of C, with nothing between
    // or after them.
    for (size_t i : c.kept) expected.insert(expected.end(), before[i].bytes.begin(), before[i].bytes.end());
    EXPECT_EQ(ReadBytes("arc.zq"), expected);
    ExpectTestsOk(c.kept.size());
  }
}

TEST_F(DeleteCommand, NothingSelectedLeavesArchiveUntouched) {
  MakeFile("a.txt", Bytes("alpha"));
  ASSERT_EQ(Vark("a /q arc a.txt").exitCode, 0);
  // Puts the archive's time in the past, so even a rewrite with identical bytes would show as a
  // changed modification time.
  SetTime("arc.zq", kBaseTime);
  const std::vector<uint8_t> before = ReadBytes("arc.zq");
  for (const char* line : {"d arc nosuch.txt", "d /q arc nosuch.txt"}) {
    SCOPED_TRACE(line);
    RunResult r = Vark(line);
    EXPECT_EQ(r.exitCode, 15) << r.Describe();  // the mask selected nothing
    EXPECT_NE(r.out.find("Nothing to do!\n"), std::string::npos) << r.Describe();
    EXPECT_EQ(ReadBytes("arc.zq"), before);
    EXPECT_EQ(ModTime("arc.zq"), kBaseTime);
    EXPECT_TRUE(TemporaryArchives().empty());
  }
}

using MoveSwitch = InTempDir;

TEST_F(MoveSwitch, DeletesOnlyFilesStoredInThisRun) {
  MakeFile("a.txt", Bytes("alpha"));
  MakeFile("b.txt", Bytes("bravo"));
  ASSERT_EQ(Vark("a /q arc a.txt b.txt").exitCode, 0);
  MakeFile("a.txt", Bytes("alpha 2"), kBaseTime + 10);  // newer: freshened
  MakeFile("n.txt", Bytes("new"));                      // not in the archive: f leaves it
  // The mask matches all three files, but only A is stored in this run. /m goes by that, not by
  // the mask, so B and N stay on disk.
  RunResult f = Vark("f /m arc *.txt");
  EXPECT_EQ(f.exitCode, 0) << f.Describe();
  EXPECT_NE(f.out.find("Deleting A.TXT\n"), std::string::npos) << f.Describe();
  EXPECT_FALSE(fs::exists("a.txt"));
  EXPECT_TRUE(fs::exists("b.txt"));  // identical member kept
  EXPECT_TRUE(fs::exists("n.txt"));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"A.TXT", "B.TXT"}));

  RunResult a = Vark("a /m arc n.txt");
  EXPECT_EQ(a.exitCode, 0) << a.Describe();
  EXPECT_FALSE(fs::exists("n.txt"));
  EXPECT_TRUE(fs::exists("b.txt"));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"A.TXT", "B.TXT", "N.TXT"}));
  ExpectTestsOk(3);
}

using AddTree = InTempDir;

TEST_F(AddTree, RecursiveAddWithDirectoriesRoundTrips) {
  fs::create_directories("src/util");
  // A folder without files can reach the archive only through an entry of its own, so it shows
  // that /d stores directories for themselves.
  fs::create_directories("src/empty");
  const std::vector<uint8_t> a = TextBytes(2000, 5);
  const std::vector<uint8_t> b = NoisyBytes(300, 7);
  MakeFile("src/a.c", a);
  MakeFile("src/util/b.c", b);
  // The doubled backslash is C++ escaping; the program receives src\*.* and has to take the
  // backslash as a folder separator.
  RunResult r = Vark("a /r /d arc src\\*.*");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.out.find("\nStoring SRC\\EMPTY 100.0%\n"), std::string::npos) << r.Describe();
  EXPECT_NE(r.out.find("\nStoring SRC\\UTIL 100.0%\n"), std::string::npos) << r.Describe();

  const std::vector<StoredMember> members = Members();
  struct Want {
    const char* path;
    const char* name;
    bool directory;
  };
  const Want wants[] = {{"SRC\\", "A.C", false}, {"SRC\\", "EMPTY", true}, {"SRC\\", "UTIL", true},
                        {"SRC\\UTIL\\", "B.C", false}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    const StoredMember* m = Find(members, w.name);
    // Must be fatal, as the pointer is used right below; the index lambda further down also relies
    // on each name having been found here.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->path, w.path);
    if (w.directory) {
      EXPECT_EQ(m->type, 0x2E);
      EXPECT_EQ(m->attributes & 0x10, 0x10);
      EXPECT_EQ(m->packedSize, 0u);
      EXPECT_EQ(m->originalSize, 0u);
      EXPECT_EQ(m->crc, 0u);
    }
  }
  // Two files and two directories. SRC, the folder named in the mask, gets no entry of its own and
  // lives on only in the paths.
  EXPECT_EQ(members.size(), 4u);
  // A directory's own entry comes before its contents.
  auto at = [&](const char* name) { return Find(members, name) - members.data(); };
  EXPECT_LT(at("UTIL"), at("B.C"));

  // Without r the mask's folder is walked but not stored.
  RunResult flat = Vark("a flat src\\*.c");
  EXPECT_EQ(flat.exitCode, 0) << flat.Describe();
  const std::vector<StoredMember> bare = Members("flat.zq");
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].name, "A.C");
  EXPECT_EQ(bare[0].path, "");

  const std::vector<uint8_t> archive = ReadBytes("arc.zq");
  {
    TempDir fresh;
    WriteBytes("arc.zq", archive);
    RunResult x = Vark("x arc");
    EXPECT_EQ(x.exitCode, 0) << x.Describe();
    // x rebuilds the tree from the stored paths and turns the capitals into small letters, so
    // SRC\UTIL\B.C becomes src/util/b.c.
    EXPECT_EQ(FolderTree("."), (std::vector<std::string>{"arc.zq", "src/", "src/a.c", "src/empty/", "src/util/",
                                                        "src/util/b.c"}))
        << x.Describe();
    EXPECT_EQ(ReadBytes("src/a.c"), a);
    EXPECT_EQ(ReadBytes("src/util/b.c"), b);
  }
  {
    TempDir fresh;
    WriteBytes("arc.zq", archive);
    RunResult e = Vark("e arc");
    EXPECT_EQ(e.exitCode, 0) << e.Describe();
    // e ignores the stored paths: b.c lands beside a.c, and the directory entries become empty
    // folders at the top level.
    EXPECT_EQ(FolderTree("."), (std::vector<std::string>{"a.c", "arc.zq", "b.c", "empty/", "util/"})) << e.Describe();
    EXPECT_EQ(ReadBytes("a.c"), a);
    EXPECT_EQ(ReadBytes("b.c"), b);
  }
}

// A stored path holds 67 characters with its final "\": a folder of 67 is
// walked and stored, one of 68 is left out with a warning naming it.
TEST_F(AddTree, StoredFolderOfSixtySevenCharactersIsTheLongest) {
  const std::string stem = "abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/";  // 63
  // Seven times nine characters make 63; "ijk" and the final separator bring that to 67, while
  // "ijkl" gives 68, one too many.
  fs::create_directories(stem + "ijk");
  fs::create_directories(stem + "ijkl");
  MakeFile(stem + "ijk/in.txt", Bytes("fits\n"));
  MakeFile(stem + "ijkl/out.txt", Bytes("too deep\n"));
  RunResult r = Vark("a /r arc *.*");
  ASSERT_TRUE(r.Exited()) << r.Describe();
  const std::vector<StoredMember> members = Members();
  ASSERT_EQ(members.size(), 1u) << r.Describe();
  EXPECT_EQ(members[0].name, "IN.TXT");
  EXPECT_EQ(members[0].path.size(), 67u);
  EXPECT_EQ(members[0].path, "ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\IJK\\");
  // The warning goes to the error stream. The exit code is not checked here, only that the run
  // ended by itself.
  EXPECT_NE(r.err.find("ABCDEFGH\\IJKL\\"), std::string::npos) << r.Describe();
  EXPECT_NE(r.err.find("path longer than 67 characters"), std::string::npos) << r.Describe();
}

using AddMethod = InTempDir;

// Which methods ran is visible in the Packing lines a terminal shows; a log
// gets one line with the method kept. The result must still test and
// extract exactly.
TEST_F(AddMethod, ChoiceShowsInPackingLines) {
  struct Case {
    const char* switches;
    std::vector<uint8_t> data;
    size_t packingLines;      // "\rPacking " lines for the file
    std::string mustInclude;  // methods that must have run
    std::string last;         // the last Packing line's method ("" = any)
    int storedType;           // -1: ASC or HSC
  };
  // The first two sizes sit on either side of a limit: with 49152 bytes both methods pack the
  // whole file, and one byte more switches to trials and a single real run. A line count of 0
  // stands for "at least two", as the loop below treats it.
  const Case cases[] = {
      {"", TextBytes(49152), 0, "ASCHSC", "", -1},          // whole-file runs of both
      {"", TextBytes(49153), 1, "", "", -1},                // trials, then one real run
      {"/0", TextBytes(20000), 1, "CPY", "CPY", 0x20},      // forced store
      {"/2", NoisyBytes(5000, 7), 2, "CPYHSC", "CPY", 0x20},  // grows, falls back
      // Runs whose output passes the file's size stop there; the file is
      // stored all the same, with the CRC of all of it.
      {"", NoisyBytes(300000, 3), 2, "CPY", "CPY", 0x20},
      {"/1", NoisyBytes(70000, 9), 2, "CPYASC", "CPY", 0x20},
      {"/1 /2", TextBytes(200000), 0, "ASCHSC", "", -1},    // both, whole, also when large
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.switches) + " size " + std::to_string(c.data.size()));
    TempDir fresh;
    MakeFile("f.bin", c.data);
    const std::string line = std::string("a ") + c.switches + " arc f.bin";
    // The terminal run comes first because only there does each attempt leave its own Packing
    // line, started with a carriage return.
    RunResult t = RunVark(Args(line), Console::Terminal);
    ASSERT_TRUE(t.Exited()) << t.Describe();
    EXPECT_EQ(t.exitCode, 0) << t.Describe();
    const size_t lines = Count(t.terminal, "\rPacking ");
    if (c.packingLines != 0) {
      EXPECT_EQ(lines, c.packingLines) << t.Describe();
    } else {
      EXPECT_GE(lines, 2u) << t.Describe();
    }
    // mustInclude is a run of three-letter names, so "CPYHSC" asks for both CPY and HSC. Methods
    // that are not named may have run as well.
    for (const char* m : {"CPY", "ASC", "HSC"})
      if (c.mustInclude.find(m) != std::string::npos) {
        EXPECT_NE(t.terminal.find(std::string("\rPacking ") + m + " F.BIN"), std::string::npos) << m << t.Describe();
      }
    if (!c.last.empty()) {
      const size_t last = t.terminal.rfind("\rPacking ");
      ASSERT_NE(last, std::string::npos);
      // The searched text is nine characters long, so the method's three letters start at last +
      // 9.
      EXPECT_EQ(t.terminal.substr(last + 9, 3), c.last) << t.Describe();
    }
    // The same run into a pipe: one complete line, with the method kept.
    ASSERT_EQ(::unlink("arc.zq"), 0);
    // With the first archive removed, this run creates it anew from the same file instead of
    // replacing a member.
    RunResult r = Vark(line);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(Count(r.out, "Packing "), 1u) << r.Describe();
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.Describe();
    const std::vector<StoredMember> members = Members();
    ASSERT_EQ(members.size(), 1u);
    const std::string kept = members[0].type == 0x20 ? "CPY" : members[0].type == 0x21 ? "ASC" : "HSC";
    EXPECT_EQ(PackingLines(r.out, "F.BIN"), kept) << r.Describe();
    if (c.storedType == 0x20) {
      // The listing must agree with the type byte: a stored member shows the letter C after its
      // attributes.
      RunResult l = Vark("l /q arc");
      EXPECT_NE(l.out.find(" ----aC "), std::string::npos) << l.Describe();
    }
    if (c.storedType >= 0) {
      EXPECT_EQ(members[0].type, c.storedType);
    } else {
      // Any type byte other than 0x20 and 0x21 was taken as HSC above, so this check is what
      // rejects an unknown one. The cast to int makes a failure print a number, not a character.
      EXPECT_TRUE(members[0].type == 0x21 || members[0].type == 0x22) << int{members[0].type};
    }
    // Packed data may never be larger than the file, because a method that makes it grow gives way
    // to a stored copy; for that the two sizes are equal.
    EXPECT_LE(members[0].packedSize, members[0].originalSize);
    EXPECT_EQ(members[0].crc, TestCrc32(c.data));

    const std::vector<uint8_t> archive = ReadBytes("arc.zq");
    TempDir out;
    WriteBytes("arc.zq", archive);
    RunResult e = Vark("e arc");
    EXPECT_EQ(e.exitCode, 0) << e.Describe();
    EXPECT_NE(e.out.find("CRC OK"), std::string::npos) << e.Describe();
    EXPECT_EQ(ReadBytes("f.bin"), c.data);
  }
}

}  // namespace
