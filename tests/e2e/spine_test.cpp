// The program as a whole: the help screen, fatal errors and the listing,
// run as the real binary.
#include <string>
#include <vector>

#include "e2e/vark_runner.h"
#include "support/archive_builder.h"

namespace {

// The usage text up to the pause mark, and the known start of the rest (a
// contact notice follows it).
const std::string kUsageBeforePause =
    "Usage :  vark <command> [/|-<switch>] archive [@list] [mask..] [path\\]\n"
    "\n"
    "Commands :\n"
    "  a         - add files                d  - delete files\n"
    "  f         - freshen files            u  - update files\n"
    "  t         - test files               l  - list archive contents\n"
    "  e         - extract files            x  - extract files with path\n"
    "  s         - convert archive to sfx\n"
    "Switches :\n"
    "  r         - recurse subdirs          f  - full listing\n"
    "  m         - move files               e  - don't use path names\n"
    "  q         - quiet work               t  - touch files\n"
    "  a         - allow any attribute      o  - overwrite existing files\n"
    "  x<mask>   - exclude files            p  - pause after screenfull\n"
    "  d         - store directories        -  - no further options\n"
    "  x@<list>  - read masks to exclude from list file\n"
    "  <number>  - use method (0-CPY,1-ASC,2-HSC), by default - try both methods\n"
    "              on small part of file\n"
    "  w<path>   - folder for the temporary archive, by default - the archive's\n"
    "  c<number> - set search depth for ASC packing, by default - 1024 (as in ZQ)\n"
    "  l<number> - set minimal distance limit for ASC (default-8192,in ZQ-4096)\n";
// Ends with an empty line. The notice after it is checked only for its form, so its wording can
// change without touching this text.
const std::string kUsageAfterPause =
    "  k         - keep going: read on past damaged members (l, t, e, x)\n"
    "  path      - extraction folder, ends with / or \\ (made when missing)\n"
    "  list      - file with mask list to process\n"
    "\n"
    "Wildcards usage slightly differs from DOS, *t*.*n means any file with\n"
    "symbol 't' in name and extension ending with 'n'.\n"
    "\n"
    "Examples:\n"
    "  vark a /1 /r /d /c2 /l4096 arc1 *.asm c:\\pas\\*.asm @list.txt\n"
    "  vark t arc1 /- -d3.com\n"
    "  vark l arc1 /f /p\n"
    "  vark x /o /q arc1 /x@list.txt h:\\pas\\\n"
    "  vark d /wc:\\tmp arc1 *t*.*n\n"
    "\n";
// Used as the cue for sending a key and as the text searched for in the output. The self-extractor
// has a shorter prompt of its own.
const std::string kPrompt = "Press any key to continue...";

// The columns are as wide as the groups of the ruler below: 12, 10, 10, 6, 10, 8, 6 and 8
// characters, with one blank between them. The expected member lines are padded to match.
const std::string kHead = "  filename    original  compressed  rate     date      time   rhsdam  CRC-32\n";
const std::string kRuler = "============ ========== ========== ====== ========== ======== ====== ========\n";

// The banner is three lines: the first names the program, the third is
// empty; the wording of the notices is free. Returns its length, or 0.
size_t BannerLength(const std::string& text) {
  // Looks for the name at position 0 only. The return value 0 means "no banner", so callers assert
  // a positive length before cutting the banner off.
  if (text.rfind("VARK archiver v1.1g", 0) != 0) return 0;
  size_t first = text.find('\n');
  if (first == std::string::npos) return 0;
  size_t second = text.find('\n', first + 1);
  // The size check comes before the index, so text ending right after the second line is rejected
  // and not read past its end. For "a\nb\n\n" the line ends are at 1 and 3, and the result is 5.
  if (second == std::string::npos || second + 1 >= text.size() || text[second + 1] != '\n') return 0;
  return second + 2;
}

// Checks a help screen: text up to the pause mark, the prompt and its
// carriage return (only on a terminal: a pipe gets no pause), the rest, and
// nothing after the final line end.
void ExpectHelpScreen(const std::string& shown, const RunResult& r, bool paused = true) {
  const std::string lead = kUsageBeforePause + (paused ? kPrompt + "\r" : std::string()) + kUsageAfterPause;
  // This has to be fatal: substr clamps a length that is too long but throws when the start lies
  // beyond the end, which the next cut would hit if the text were shorter than lead.
  ASSERT_EQ(shown.substr(0, lead.size()), lead) << r.Describe();
  const std::string notice = shown.substr(lead.size());
  EXPECT_FALSE(notice.empty()) << r.Describe();
  EXPECT_EQ(notice.back(), '\n') << r.Describe();
  // The prompt may appear once at most, inside lead, so the rest must be free of it.
  EXPECT_EQ(notice.find(kPrompt), std::string::npos) << r.Describe();
  EXPECT_EQ(notice.find('\r'), std::string::npos) << "CR LF must be written as LF\n" << r.Describe();
}

using HelpScreen = InTempDir;

TEST_F(HelpScreen, AloneInTerminalShowsBannerAndWaitsForAKeyAtThePauseMark) {
  // The key is sent when the prompt shows up, so keysSent == 1 proves that the program paused
  // there. The terminal mode must be back to what it was after the single key is read.
  RunResult r = RunVark({}, Console::Terminal, {{kPrompt, "k"}});
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.keysSent, 1u);
  EXPECT_TRUE(r.terminalModeKept) << r.Describe();
  size_t banner = BannerLength(r.terminal);
  ASSERT_GT(banner, 0u) << r.Describe();
  ExpectHelpScreen(r.terminal.substr(banner), r);
}

TEST_F(HelpScreen, WithoutTerminalDoesNotWait) {
  RunResult r = RunVark({});
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 1);
  size_t banner = BannerLength(r.out);
  ASSERT_GT(banner, 0u) << r.Describe();
  // The banner still appears when output is captured, but the prompt and its carriage return must
  // be gone, hence the false.
  ExpectHelpScreen(r.out.substr(banner), r, false);
}

// "vark | less" with a terminal at hand: the pause would wait for a key
// behind the pager, so a screen pause is only made on the screen.
TEST_F(HelpScreen, RedirectedOutputDoesNotPauseEvenWithATerminal) {
  // /q drops the banner, so the captured text can be compared from its first character. The
  // planned key stays unsent because its cue must not appear on either stream.
  RunResult r = RunVark(Args("/q"), Console::TerminalAside, {{kPrompt, " "}});
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.keysSent, 0u);
  ExpectHelpScreen(r.out, r, false);
  EXPECT_EQ(r.terminal.find(kPrompt), std::string::npos) << r.Describe();
}

TEST_F(HelpScreen, ShownWithoutBannerWhenParsingStopsEarlyOrQuiet) {
  // Covers an unknown command, an unknown switch, no command at all, a method number outside 0 to
  // 2, and a lone dash in front of the command. In each case the usage must be the first thing
  // printed.
  for (const char* line : {"z arc", "l /z arc", "/q", "/3 a arc", "- l arc"}) {
    SCOPED_TRACE(line);
    RunResult r = RunVark(Args(line));
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 1);
    ExpectHelpScreen(r.out, r, false);
  }
}

TEST_F(HelpScreen, MissingArchiveNameShowsBannerThenHelp) {
  // ".zq" is an extension with no name in front of it and counts as a missing archive name. Here
  // the banner is already out when the help follows, unlike the cases above.
  for (const char* line : {"l", "l .zq"}) {
    SCOPED_TRACE(line);
    RunResult r = RunVark(Args(line));
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 1);
    size_t banner = BannerLength(r.out);
    ASSERT_GT(banner, 0u) << r.Describe();
    ExpectHelpScreen(r.out.substr(banner), r, false);
  }
}

using FatalErrors = InTempDir;

TEST_F(FatalErrors, MissingArchive) {
  RunResult r = RunVark(Args("l nosuch"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 5);
  size_t banner = BannerLength(r.out);
  ASSERT_GT(banner, 0u) << r.Describe();
  // The name is shown in upper case with the default extension added, so "nosuch" is reported as
  // NOSUCH.ZQ.
  EXPECT_EQ(r.out.substr(banner), "\nArchive: NOSUCH.ZQ not found\n") << r.Describe();
  // The message is repeated on the error stream, in a shorter form with the program's name in
  // front, so it stays visible when standard output goes to a file.
  EXPECT_EQ(r.err, "vark: NOSUCH.ZQ not found\n");  // a log does not hide it
}

TEST_F(FatalErrors, NotAnArchive) {
  // The length 4 is passed because the literal contains a zero byte, where the string would
  // otherwise end. The cases are a wrong second letter, a file cut after one byte, and an empty
  // file.
  for (const std::string& bytes : {std::string("ZX\1\0", 4), std::string("Z"), std::string("")}) {
    SCOPED_TRACE(bytes.size());
    WriteText("BAD.ZQ", bytes);
    RunResult r = RunVark(Args("l /q bad"));
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 6);
    EXPECT_EQ(r.out, "\nBAD.ZQ is not valid ZQ-archive\n") << r.Describe();
  }
}

// The member of the listing example: only listed, never unpacked.
MemberSpec ReadMe() {
  // The sizes are chosen for an easy rate: 4700 packed bytes of 10000 give 47.0%. The listing has
  // to repeat the type, CRC and time from the header, as the data would not unpack to them.
  MemberSpec m;
  m.name = "READ.ME";
  m.type = 0x21;
  m.data.assign(4700, 0x55);
  m.originalSize = 10000;
  m.crc = 0x0A1B2C3D;
  m.time = 914558400;
  return m;
}

// Padding follows the ruler: 7 letters, 11 blanks and the 5 digits of 10000 fill 12 + 1 + 10 = 23
// columns.
const std::string kReadMeLine =
    "READ.ME" + std::string(11, ' ') + "10000" + std::string(7, ' ') + "4700" + "  47.0%" + " 1998-12-25" +
    " 00:00:00" + " ----aA" + " 0A1B" + "2C3D\n";

using Listing = InTempDir;

TEST_F(Listing, ExampleMemberLineAndTotals) {
  WriteBytes("ARC.ZQ", BuildArchive({ReadMe()}));
  RunResult r = RunVark(Args("l arc"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0);
  size_t banner = BannerLength(r.out);
  ASSERT_GT(banner, 0u) << r.Describe();
  // Without /q the archive line and an empty line come before the table. With a single member the
  // totals repeat its sizes and rate.
  EXPECT_EQ(r.out.substr(banner), "Archive: ARC.ZQ (1 files)\n\n" + kHead + kRuler + kReadMeLine + kRuler +
                                      "           1      10000       4700  47.0%\n")
      << r.Describe();
}

TEST_F(Listing, FullListingShowsPathsAndNone) {
  // An empty member makes the rate a division of 0 by 0, which must be shown as 100.0%.
  MemberSpec empty = StoredMember("EMPTY.TXT", "");
  empty.crc = 0;
  WriteBytes("ARC.ZQ", BuildArchive({StoredMember("A.TXT", "hello", "SUB\\DIR\\"), empty}));
  RunResult r = RunVark(Args("l /q /f arc"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0);
  const std::string a = "A.TXT" + std::string(17, ' ') + "5" + std::string(10, ' ') + "5" + " 100.0%" +
                        " 1998-12-25 00:00:00 ----aC 3610A686\n";
  const std::string e = "EMPTY.TXT" + std::string(13, ' ') + "0" + std::string(10, ' ') + "0" + " 100.0%" +
                        " 1998-12-25 00:00:00 ----aC 00000000\n";
  EXPECT_EQ(r.out, "Path\\\n" + kHead + kRuler + "SUB\\DIR\\\n" + a + "<none>\n" + e + kRuler +
                       "           2          5          5 100.0%\n")
      << r.Describe();
}

TEST_F(Listing, DatesWithoutCenturyRule) {
  struct Case {
    // The last value, 4107643198, is above 2147483647 and would not fit a signed 32-bit number.
    uint32_t time;
    const char* shown;
  };
  std::vector<MemberSpec> members;
  // Stored times are 14400 seconds ahead of the date shown: 68184000 - 14400 = 68169600, midnight
  // of 29 February 1972. Every fourth year counts as a leap year, so 2100 gets a 29 February too,
  // and later dates read one day behind the calendar.
  const Case cases[] = {{68184000, " 1972-02-29 00:00:00"},
                        {951842096, " 2000-02-29 12:34:56"},
                        {4107643198u, " 2100-02-29 23:59:58"}};  // real 2100-03-01
  for (const Case& c : cases) {
    MemberSpec m = StoredMember("D.TXT", "x");
    m.time = c.time;
    members.push_back(m);
  }
  WriteBytes("ARC.ZQ", BuildArchive(members));
  RunResult r = RunVark(Args("l /q arc"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0);
  for (const Case& c : cases) EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.shown << "\n" << r.Describe();
}

TEST_F(Listing, FewerMembersThanAnnouncedEndsWithErrorInArchive) {
  std::vector<MemberSpec> members = {ReadMe(), ReadMe(), ReadMe()};
  // The header announces five members while three follow, so the listing runs out of data when it
  // looks for the fourth.
  WriteBytes("ARC.ZQ", BuildArchive(members, 5));
  RunResult r = RunVark(Args("l /q arc"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 7);
  // The members read so far are still listed, but the closing ruler and the totals are left out.
  EXPECT_EQ(r.out, kHead + kRuler + kReadMeLine + kReadMeLine + kReadMeLine + "\nError in archive\n")
      << r.Describe();
}

TEST_F(Listing, PauseAfterTheSeventeenthMemberLine) {
  std::vector<MemberSpec> members;
  // Names start at F1, so the number in a name is its line in the table. The count before the
  // pause is 3 banner, 2 archive and 2 heading lines plus 17 members, 24 in all, and the three
  // members left cannot fill another screen.
  for (int i = 1; i <= 20; ++i) members.push_back(StoredMember("F" + std::to_string(i) + ".TXT", "data"));
  WriteBytes("ARC.ZQ", BuildArchive(members));
  RunResult r = RunVark(Args("l /p arc"), Console::Terminal, {{kPrompt, "x"}});
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.keysSent, 1u);
  EXPECT_TRUE(r.terminalModeKept) << r.Describe();
  size_t prompt = r.terminal.find(kPrompt);
  ASSERT_NE(prompt, std::string::npos) << r.Describe();
  EXPECT_EQ(r.terminal.find(kPrompt, prompt + 1), std::string::npos) << "one pause only\n" << r.Describe();
  // The line before the prompt is the 17th member; the 18th overwrites it.
  const std::string before = r.terminal.substr(0, prompt);
  // Keeps before.size() - 2 below from wrapping around on a shorter text.
  ASSERT_GE(before.size(), 2u);
  // The text ends with a line end, so the search starts one character before it. It finds the end
  // of the previous line, and one past that is where the last line begins.
  const size_t lastLine = before.rfind('\n', before.size() - 2) + 1;
  EXPECT_EQ(before.substr(lastLine, 7), "F17.TXT") << r.Describe();
  EXPECT_EQ(before.back(), '\n') << r.Describe();
  // The 8 characters are the carriage return and the name F18.TXT. There are no blanks in between,
  // because the 77 columns of a member line cover the 28 characters of the prompt.
  EXPECT_EQ(r.terminal.substr(prompt, kPrompt.size() + 8), kPrompt + "\rF18.TXT") << r.Describe();
}

TEST_F(Listing, PauseWithoutTerminalGoesOnAtOnce) {
  std::vector<MemberSpec> members;
  for (int i = 1; i <= 20; ++i) members.push_back(StoredMember("F" + std::to_string(i) + ".TXT", "data"));
  WriteBytes("ARC.ZQ", BuildArchive(members));
  RunResult r = RunVark(Args("l /p arc"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find(kPrompt), std::string::npos) << r.Describe();
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.Describe();
  // The 18th line must follow a plain line end, at the very place where a terminal run would have
  // paused.
  EXPECT_NE(r.out.find("\nF18.TXT"), std::string::npos) << r.Describe();
}

}  // namespace
