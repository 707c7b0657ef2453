/*
 * Feeds argument lists to ParseArguments and checks the option set it leaves in the global
 * Options, and calls the text helpers it shares rules with directly. Parse puts Options back to
 * its defaults before each run, so no case in a loop depends on the one before it. A test that
 * needs two results at once takes copies through ParsedCopy, since the next parse overwrites the
 * global, and compares them through Fields. Tests with list files or host paths create them first,
 * because the parser looks at the disk.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/program_arguments.h"
#include "select/options.h"
#include "support/temp_dir.h"

namespace {

using Args = std::vector<std::string>;

// False covers every outcome but Run. Options then still holds whatever was set before the parser
// stopped, which UnknownLettersAskForHelp relies on.
bool Parse(const Args& args) {
  Options = OptionSet{};
  return ParseArguments(args).outcome == ParseOutcome::Run;
}

// The tuple holds references, so the OptionSet has to outlive it. Equality covers just the fields
// listed here: a new option that is not added goes unnoticed by the tests that compare whole
// parses.
auto Fields(const OptionSet& o) {
  return std::tie(o.command, o.freshen, o.update, o.test, o.recurse, o.noPaths, o.fullListing,
                  o.move, o.quiet, o.touch, o.anyAttribute, o.overwriteAll, o.pauseScreens,
                  o.storeDirectories, o.noMoreOptions, o.method, o.methodForced, o.searchDepth,
                  o.distanceLimit, o.archiveName, o.extractPath, o.tempFileName, o.includeMasks,
                  o.excludeMasks);
}

// EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
// returns a value. After a failed parse the copy is still returned and the test goes on.
OptionSet ParsedCopy(const Args& args) {
  EXPECT_TRUE(Parse(args));
  return Options;
}

// The second argument tells whether a leading "/" is a switch mark. With true it stays and the
// rest is turned, so "/wc:/tmp/" keeps its first character; with false it is a path separator like
// the others.
TEST(DosArgument, TurnsSlashesExceptTheSwitchMark) {
  EXPECT_EQ(DosArgument("src/a/*.c", false), "src\\a\\*.c");
  EXPECT_EQ(DosArgument("/home/me/*.c", false), "\\home\\me\\*.c");
  EXPECT_EQ(DosArgument("/wc:/tmp/", true), "/wc:\\tmp\\");
  EXPECT_EQ(DosArgument("-x/a/b", true), "-x\\a\\b");
  EXPECT_EQ(DosArgument("", false), "");
}

// The backquote and "{" are the characters just outside a to z, and would change if a range check
// were off by one. Bytes above 0x7F must pass through untouched. The x is not a hex digit, so it
// ends the escape and is a letter of its own.
TEST(UpperCase, OnlyLatinLettersChange) {
  EXPECT_EQ(UpperCase("az{`@AZ09"), "AZ{`@AZ09");
  EXPECT_EQ(UpperCase("\xe4\xb5x"), "\xe4\xb5X");
}

// The name part begins after the last backslash or colon, so the dot in "DIR.X\ARC" does not count
// as an extension. A dot at the end does: "ARC." asks for no extension and stays as it is.
TEST(AddDefaultExtension, LooksAtTheNamePartOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ARC", "ARC.ZQ"},     {"C:ARC", "C:ARC.ZQ"}, {"DIR.X\\ARC", "DIR.X\\ARC.ZQ"},
      {"ARC.", "ARC."},      {"ARC.DAT", "ARC.DAT"}, {"", ".ZQ"},
      {"SUB\\", "SUB\\.ZQ"}, {"C:", "C:.ZQ"},
  };
  for (const auto& [name, expected] : cases) {
    std::string text = name;
    AddDefaultExtension(text);
    EXPECT_EQ(text, expected) << name;
  }
}

// "C:" stays bare because a backslash would change its meaning from the current folder of the
// drive to its root.
TEST(AddTrailingBackslash, EndsWithSeparatorOrDrive) {
  EXPECT_EQ(AddTrailingBackslash(""), "\\");
  EXPECT_EQ(AddTrailingBackslash("C:"), "C:");
  EXPECT_EQ(AddTrailingBackslash("C:\\TMP"), "C:\\TMP\\");
  EXPECT_EQ(AddTrailingBackslash("TMP\\"), "TMP\\");
}

// Besides order and case, the pairs fix that "-" and "/" mark switches alike, that e with /r
// equals x, that letters after the r are ignored, and that empty arguments are skipped.
TEST(ParseArguments, SameOptionsWhateverTheOrderAndCase) {
  const std::vector<std::pair<Args, Args>> pairs = {
      {{"l", "/f", "arc"}, {"/f", "l", "arc"}},
      {{"l", "arc"}, {"L", "ARC"}},
      {{"e", "/r", "arc"}, {"x", "arc"}},
      {{"a", "arc", "/q", "*.txt"}, {"-Q", "a", "arc", "*.TXT"}},
      {{"a", "/rx", "arc"}, {"a", "/r", "arc"}},
      {{"", "a", "", "arc"}, {"a", "arc"}},
  };
  for (const auto& [left, right] : pairs) {
    const OptionSet a = ParsedCopy(left);
    const OptionSet b = ParsedCopy(right);
    EXPECT_TRUE(Fields(a) == Fields(b)) << left[0] << " " << left[1];
  }
}

// The first letter alone decides, so "add" is a and "xyz" is x. Several letters share a command
// and differ by a flag: f and u are Add, t and x are Extract.
TEST(ParseArguments, CommandLetters) {
  struct Case {
    const char* word;
    CommandKind command;
    bool freshen, update, test, recurse;
  };
  const Case cases[] = {
      {"a", CommandKind::Add, false, false, false, false},
      {"add", CommandKind::Add, false, false, false, false},
      {"f", CommandKind::Add, true, false, false, false},
      {"u", CommandKind::Add, false, true, false, false},
      {"e", CommandKind::Extract, false, false, false, false},
      {"xyz", CommandKind::Extract, false, false, false, true},
      {"t", CommandKind::Extract, false, false, true, false},
      {"d", CommandKind::Delete, false, false, false, false},
      {"l", CommandKind::List, false, false, false, false},
      {"s", CommandKind::Sfx, false, false, false, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Parse({c.word, "arc"})) << c.word;
    EXPECT_EQ(Options.command, c.command) << c.word;
    EXPECT_EQ(Options.freshen, c.freshen) << c.word;
    EXPECT_EQ(Options.update, c.update) << c.word;
    EXPECT_EQ(Options.test, c.test) << c.word;
    EXPECT_EQ(Options.recurse, c.recurse) << c.word;
    EXPECT_EQ(Options.archiveName, "ARC.ZQ") << c.word;
  }
}

// "*.*" stands for no mask at all, never for a list file without lines: d,
// m or x would then act on every member or file.
TEST(ParseArguments, EmptyListFileSelectsNothing) {
  TempDir dir;
  WriteText("e.lst", "");
  for (const char* command : {"a", "d", "x", "l"}) {
    ASSERT_TRUE(Parse({command, "arc", "@e.lst"})) << command;
    EXPECT_TRUE(Options.includeMasks.empty()) << command;
  }
  ASSERT_TRUE(Parse({"d", "arc", "/x@e.lst"}));  // exclusions alone leave the default
  // The default for d is a pair, one mask for names with a folder in front and one for bare names,
  // where a gets "*.*" alone.
  EXPECT_EQ(Options.includeMasks, (MaskList{"*\\*.*", "*.*"}));
}

TEST(ParseArguments, DefaultsAfterParsing) {
  ASSERT_TRUE(Parse({"a", "arc"}));
  EXPECT_EQ(Options.archiveName, "ARC.ZQ");
  EXPECT_EQ(Options.includeMasks, MaskList{"*.*"});
  EXPECT_TRUE(Options.excludeMasks.empty());
  EXPECT_TRUE(Options.noPaths);
  EXPECT_EQ(Options.tempFileName, "~VARK~.~1~");
  EXPECT_EQ(Options.searchDepth, 1024);
  EXPECT_EQ(Options.distanceLimit, 8192);
  EXPECT_EQ(Options.method, 0);
  EXPECT_FALSE(Options.methodForced);
  EXPECT_TRUE(Options.extractPath.empty());

  // The driver shows the help for these; the parser only leaves ".ZQ".
  for (const Args& args : {Args{"l"}, Args{"l", ".zq"}}) {
    // Neither form is refused: a missing name is empty and gets the extension, while ".zq" already
    // has one and is merely put in upper case.
    ASSERT_TRUE(Parse(args));
    EXPECT_EQ(Options.archiveName, ".ZQ");
  }
}

TEST(ParseArguments, SwitchFlags) {
  // A letter can mean one thing as a command and another as a switch: /t sets touch here, while
  // the command t sets test.
  ASSERT_TRUE(Parse({"a", "/p", "/d", "/f", "/m", "/q", "/a", "/o", "/t", "arc"}));
  EXPECT_TRUE(Options.pauseScreens && Options.storeDirectories && Options.fullListing &&
              Options.move && Options.quiet && Options.anyAttribute && Options.overwriteAll &&
              Options.touch);
  EXPECT_FALSE(Options.recurse || Options.noMoreOptions);
}

// Paths are kept when recurse is on and /e is absent. The command x turns recurse on by itself, so
// it keeps paths without /r, and /e takes them away again.
TEST(ParseArguments, PathsKeptOnlyWithRecurse) {
  const std::vector<std::pair<Args, bool>> cases = {
      {{"a", "arc"}, true},       {{"a", "/r", "arc"}, false}, {{"a", "/r", "/e", "arc"}, true},
      {{"x", "arc"}, false},      {{"x", "/e", "arc"}, true},  {{"e", "arc"}, true},
      {{"e", "/r", "arc"}, false},
  };
  for (const auto& [args, noPaths] : cases) {
    ASSERT_TRUE(Parse(args));
    EXPECT_EQ(Options.noPaths, noPaths) << args[1];
  }
}

TEST(ParseArguments, PlainArgumentsBecomeNamesPathsAndMasks) {
  ASSERT_TRUE(Parse({"t", "arc1", "/-", "-d3.com", "/x"}));
  EXPECT_TRUE(Options.noMoreOptions);
  // After "/-" both texts are masks. "/x" has its slash turned and, having no extension, gets a
  // closing dot: "\X.".
  EXPECT_EQ(Options.includeMasks, (MaskList{"-D3.COM", "\\X."}));

  // After "-" a host path keeps working: its leading "/" is turned as well.
  ASSERT_TRUE(Parse({"a", "arc", "/-", "/home/me/*.c"}));
  EXPECT_EQ(Options.includeMasks, MaskList{"\\HOME\\ME\\*.C"});

  // For a, a folder is something to add from, so it is completed to a mask with "*.*". The
  // extraction commands below take the same form as their target.
  ASSERT_TRUE(Parse({"a", "arc", "c:\\pas\\"}));
  EXPECT_TRUE(Options.extractPath.empty());
  EXPECT_EQ(Options.includeMasks, MaskList{"C:\\PAS\\*.*"});

  // The later folder replaces the earlier one, and neither becomes a mask, so the default pair
  // stands. The closing "/" counts as a backslash.
  ASSERT_TRUE(Parse({"e", "arc", "sub\\", "other/"}));
  EXPECT_EQ(Options.extractPath, "OTHER\\");
  EXPECT_EQ(Options.includeMasks, (MaskList{"*\\*.*", "*.*"}));

  ASSERT_TRUE(Parse({"x", "arc", "d:"}));
  EXPECT_EQ(Options.extractPath, "D:");
}

TEST(ParseArguments, ExclusionsFromListFileAndExtractionPath) {
  TempDir dir;
  WriteText("LIST.TXT", "*.bak\r\nreadme.txt\r\n");
  // The file was written as LIST.TXT and is named in lower case, so finding it must not depend on
  // case even where the host's file system does.
  ASSERT_TRUE(Parse({"x", "/o", "/q", "arc1", "/x@list.txt", "h:\\pas\\"}));
  EXPECT_EQ(Options.extractPath, "H:\\PAS\\");
  EXPECT_TRUE(Options.overwriteAll && Options.quiet && Options.recurse);
  // The wildcard line yields two masks, with and without a folder, while the plain name yields
  // one. The CR LF line ends must not reach the masks.
  EXPECT_EQ(Options.excludeMasks, (MaskList{"*\\*.BAK", "*.BAK", "README.TXT"}));
  EXPECT_EQ(Options.archiveName, "ARC1.ZQ");
}

// The first digit sets the method to 0x20 plus the digit and forces it. Any further digit, even
// the same one, keeps that method but lifts the force, and a third does not bring it back: /1 /2
// /0 ends as 0x21, not forced.
TEST(ParseArguments, DigitSwitchesChooseOrFreeTheMethod) {
  struct Case {
    Args switches;
    uint8_t method;
    bool forced;
  };
  const Case cases[] = {
      {{"/0"}, 0x20, true},        {{"/1"}, 0x21, true},         {{"/2"}, 0x22, true},
      {{"/1", "/2"}, 0x21, false}, {{"/2", "/2"}, 0x22, false},  {{"/1", "/2", "/0"}, 0x21, false},
      {{"/2x"}, 0x22, true},
  };
  for (const Case& c : cases) {
    Args args = {"a", "arc"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    ASSERT_TRUE(Parse(args));
    EXPECT_EQ(Options.method, c.method) << c.switches.size() << c.switches[0];
    EXPECT_EQ(Options.methodForced, c.forced) << c.switches.size() << c.switches[0];
  }
}

TEST(ParseArguments, SearchDepthAndDistanceNumbers) {
  // Five thousand nines overflow any integer type, so the value must be bounded while it is read.
  // The 3000 zeros before a 7 show that length alone is no reason to reject a number.
  const std::string longDigits(5000, '9');
  const std::string longZeros = std::string(3000, '0') + "7";
  // -1 means the field stays at its default.
  const std::vector<std::pair<std::string, int>> cases = {
      {"2", 2},           {"+5", 5},           {"$400", 1024},      {"$7fff", 32767},
      {"32767", 32767},   {"1", 1},            {longZeros, 7},      {"0", -1},
      {"-5", -1},         {"-$10", -1},        {"abc", -1},         {"", -1},
      {"40000", -1},      {"70000", -1},       {"32768", -1},       {"65537", -1},
      {"$", -1},          {"+", -1},           {"--5", -1},         {"5x", -1},
      {"$12G", -1},       {longDigits, -1},    {"$" + longDigits, -1}, {"4 ", -1},
  };
  // Both switches accept 1 to 32767, in decimal or in hex after "$". Larger values must not wrap
  // into that range: 65537 cut to 16 bits would be 1 and pass as usable.
  for (const char letter : {'c', 'l'}) {
    for (const auto& [number, expected] : cases) {
      ASSERT_TRUE(Parse({"a", std::string("/") + letter + number, "arc"}));
      const int field = letter == 'c' ? Options.searchDepth : Options.distanceLimit;
      const int fallback = letter == 'c' ? 1024 : 8192;
      EXPECT_EQ(field, expected < 0 ? fallback : expected) << letter << number.substr(0, 20);
    }
  }
  // A later usable value wins; a later unusable one changes nothing.
  ASSERT_TRUE(Parse({"a", "/c5", "/c0", "/l7", "/l9", "arc"}));
  EXPECT_EQ(Options.searchDepth, 5);
  EXPECT_EQ(Options.distanceLimit, 9);
}

// The folder is joined to the fixed file name by the rule of AddTrailingBackslash: "C:" gets no
// separator, "C:\TMP" gets one, and "C:/tmp/" has its own. A second /w replaces the first, and a
// long folder is not cut.
TEST(ParseArguments, TemporaryArchivePath) {
  const std::string longPath = "/" + std::string(200, 'd');
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"/wc:"}, "C:~VARK~.~1~"},
      {{"/wc:\\tmp"}, "C:\\TMP\\~VARK~.~1~"},
      {{"/wc:/tmp/"}, "C:\\TMP\\~VARK~.~1~"},
      {{"/wone", "/wtwo"}, "TWO\\~VARK~.~1~"},
      {{"/w" + longPath}, "\\" + std::string(200, 'D') + "\\~VARK~.~1~"},
  };
  for (const auto& [switches, expected] : cases) {
    Args args = {"d", "arc"};
    args.insert(args.end(), switches.begin(), switches.end());
    ASSERT_TRUE(Parse(args));
    EXPECT_EQ(Options.tempFileName, expected) << switches[0].substr(0, 20);
  }
  // Without its folder, w is "-w FOLDER" written with a blank, whose folder
  // would be taken for the archive: the help screen, nothing done.
  for (const char* alone : {"/w", "-w"}) EXPECT_FALSE(Parse({"a", alone, "arc", "a.txt"})) << alone;
}

// An argument beginning with "/" is a name when the host has that entry, or
// the folder before its last "/"; otherwise a switch. A name parses as it
// would after "/-", a switch as the same letter after "-".
TEST(ParseArguments, SlashArgumentsThatNameHostPathsAreNames) {
  TempDir dir;
  std::filesystem::create_directory("usb");
  WriteText("usb/photo.jpg", "jpeg");
  // The path is absolute because arguments beginning with "/" are looked up from the root. The
  // fixed cases also need a host that has /tmp and /etc and has no root entries named like the
  // switches.
  const std::string usb = std::filesystem::current_path().string() + "/usb";
  ASSERT_EQ(usb[0], '/');
  struct Case {
    std::string argument;
    bool name;
  };
  const Case cases[] = {
      {"/tmp", true},
      {"/etc", true},
      {"/etc/hosts", true},
      {"/tmp/*.c", true},
      {usb, true},
      {usb + "/photo.jpg", true},    // an existing file
      {usb + "/new.zq", true},       // a new file in an existing folder
      {usb + "/sub/*.jpg", true},    // a further "/": no switch but w and x takes one
      {usb + "/new/out/", true},     // an extraction folder to be made with its parent
      {usb + "/out/", true},         // a new extraction folder in an existing one
      {usb + "/", true},
      {"/w/tmp/", false},
      {"/xsub/", false},
      {"/r", false},
      {"/m", false},
      {"/x*.bak", false},
      {"/xsub/*.o", false},
      {"/w/tmp", false},
      {"/c$10", false},
      {"-w/tmp", false},
      {"-etc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    for (const char* command : {"a", "d"}) {
      const OptionSet parsed = ParsedCopy({command, "arc", c.argument, "x"});
      // The reference parse spells the argument so that its reading is beyond doubt: after "/-" it
      // can only be a name, and with "-" in place of "/" only a switch.
      const OptionSet same = c.name ? ParsedCopy({command, "arc", "/-", c.argument, "x"})
                                    : ParsedCopy({command, "arc", "-" + c.argument.substr(1), "x"});
      OptionSet expected = same;
      // Levelled before comparing, because the "/-" in the reference parse sets this flag and the
      // host name itself does not.
      expected.noMoreOptions = parsed.noMoreOptions;
      EXPECT_TRUE(Fields(parsed) == Fields(expected)) << command;
      // Checked by itself as well, since a path misread as switches could turn move on.
      EXPECT_EQ(parsed.move, c.argument == "/m");
    }
  }
  // As the archive name: "vark a /mnt/usb/new.zq a.txt" writes there.
  const OptionSet named = ParsedCopy({"a", usb + "/new.zq", "a.txt"});
  // The folder differs from run to run, so the expected name is built with the same helpers. It
  // already ends in an extension, and none is added.
  EXPECT_EQ(named.archiveName, UpperCase(DosArgument(usb + "/new.zq", false)));
  // "/" alone and an argument after "/-" keep their meaning.
  EXPECT_FALSE(Parse({"a", "arc", "/"}));
  EXPECT_EQ(ParsedCopy({"a", "/-", "arc", "/r"}).recurse, false);
}

TEST(ParseArguments, UnknownLettersAskForHelp) {
  const Args cases[] = {
      {"a", "arc", "/3"}, {"a", "arc", "/9"}, {"a", "/z", "arc"}, {"a", "arc", "/"},
      {"a", "arc", "-"},  {"z", "arc"},       {"l", "/z", "arc"}, {"?"},
      {"/q", "/!"},       {"1"},
  };
  for (const Args& args : cases) {
    EXPECT_FALSE(Parse(args)) << args[0] << " " << args.back();
  }
  // Arguments after the unknown one are not looked at.
  EXPECT_FALSE(Parse({"/z", "/q", "a", "arc"}));
  // The unknown switch comes first, so neither /q nor the command has acted and both fields are as
  // Parse reset them.
  EXPECT_FALSE(Options.quiet);
  EXPECT_EQ(Options.command, CommandKind::None);

  // After "-" the same texts are plain arguments.
  ASSERT_TRUE(Parse({"a", "/-", "-", "/z", "/"}));
  EXPECT_EQ(Options.archiveName, "-.ZQ");
  // "-" was the first plain argument after the command and became the archive. The lone "/" turns
  // into a backslash, which is a folder and so is completed with "*.*".
  EXPECT_EQ(Options.includeMasks, (MaskList{"\\Z.", "\\*.*"}));
}

TEST(ParseArguments, LongNamesKeptAndMasksCut) {
  const std::string longName(300, 'n');
  ASSERT_TRUE(Parse({"x", longName, longName + "\\", std::string(1000, 'm')}));
  EXPECT_EQ(Options.archiveName, std::string(300, 'N') + ".ZQ");
  EXPECT_EQ(Options.extractPath, std::string(300, 'N') + "\\");
  // Without this check the loop would pass on an empty list.
  ASSERT_FALSE(Options.includeMasks.empty());
  for (const std::string& mask : Options.includeMasks) {
    // Masks are limited to 255 characters, unlike the archive name and the extraction path. The
    // cut takes the end, so the start of the text must survive.
    EXPECT_LE(mask.size(), 255u);
    EXPECT_EQ(mask.substr(0, 10), "MMMMMMMMMM");
  }
}

}  // namespace
