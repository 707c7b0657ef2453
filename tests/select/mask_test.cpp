/*
 * Tables of texts and expected results pin down how a mask is stored and how it is matched.
 * AddMask turns one argument into one or two masks, with "*.*" put after a bare directory, a dot
 * added to a name without one and, for some commands, a second mask for subdirectories. MatchMask
 * compares a whole name, directory included, with one mask.
 */
#include "select/mask.h"

#include <gtest/gtest.h>

#include <string>

#include "select/options.h"

namespace {

struct MatchCase {
  const char* mask;
  const char* name;
  bool matches;
};

// A "?" stands for one character or none, so "F?O.TXT" takes FO.TXT and FOO.TXT but not FOOO.TXT.
// A "*" runs across backslashes too: "*.TXT" takes SUB\A.TXT, while "X." does not take SUB\X.
TEST(MatchMask, FollowsTheWildcardMeaning) {
  const MatchCase cases[] = {
      {"*T*.*N", "ATB.XYN", true},
      {"*T*.*N", "T.N", true},
      {"*T*.*N", "ATB.XYZ", false},
      {"*T*.*N", "ATB.NXY", false},
      {"F?O.TXT", "FO.TXT", true},
      {"F?O.TXT", "FOO.TXT", true},
      {"F?O.TXT", "FOOO.TXT", false},
      {"?.", "A.", true},
      {"?.", ".", true},
      {"??.B", "A.B", true},
      {"??.B", "AB.B", true},
      {"??.B", "ABC.B", false},
      {"*.TXT", "A.TXT", true},
      {"*.TXT", "SUB\\A.TXT", true},
      {"*\\*.TXT", "SUB\\A.TXT", true},
      {"*\\*.TXT", "A.TXT", false},
      {"*.", "README.", true},
      {"*.", "README.TXT", false},
      {"X.", "X.", true},
      {"X.", "SUB\\X.", false},
      {"A*.TXT", "AB\\C.TXT", true},
      {"", "", true},
      {"", "A.", false},
      {".", "A.", false},
      {"*", "", true},
      {"?*?", "", true},
      {"A", "", false},
      {"README.TXT", "README.TXT", true},
      {"README.TXT", "README.TX", false},
      {"README.TX", "README.TXT", false},
      // A star must be able to give back characters it tried first.
      {"*AB", "AAB", true},
      {"*A*B*C", "CBAC", false},
      {"*A*B*C", "ABAC", true},
      {"*?.C", ".C", true},
      {"*X", "XAX", true},
      // Wildcard characters in a name are ordinary characters there.
      {"A?C", "A*C", true},
      {"A\\*C", "A\\*C", true},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(MatchMask(c.name, c.mask), c.matches) << "mask " << c.mask << " name " << c.name;
}

TEST(MatchMask, ManyWildcardsKeepTheirMeaning) {
  // 30 stars, each followed by a letter: needs more than 24 open retry points.
  std::string mask, name, shortName;
  // Each round gives the mask a star and a letter, and the name "XX" and the same letter, so each
  // star has characters to swallow.
  for (int k = 0; k < 30; ++k) {
    mask += '*';
    mask += static_cast<char>('A' + k % 26);
    name += "XX";
    name += static_cast<char>('A' + k % 26);
  }
  // The shortened name ends in X but the mask in D (29 % 26 = 3), so the match fails only at the
  // very end.
  shortName = name.substr(0, name.size() - 1);
  EXPECT_TRUE(MatchMask(name, mask));
  EXPECT_FALSE(MatchMask(shortName, mask));

  // 30 "?" match any name of 0 to 30 characters and no longer one.
  const std::string queries(30, '?');
  EXPECT_TRUE(MatchMask("", queries));
  EXPECT_TRUE(MatchMask(std::string(30, 'Z'), queries));
  EXPECT_FALSE(MatchMask(std::string(31, 'Z'), queries));

  // A pathological case for backtracking matchers stays quick and correct.
  const std::string stars = std::string(40, '*') + "B";
  // The name holds no B, which the mask demands twice; trying each way to share 250 letters among
  // the stars would take far too long.
  EXPECT_FALSE(MatchMask(std::string(250, 'A'), stars + std::string(40, '?') + "*B"));
  EXPECT_TRUE(MatchMask(std::string(200, 'A') + "B", stars));
}

TEST(MatchMask, MasksLongerThanAnEntryStillWork) {
  // This mask has 303 characters, above the 255 at which AddMask cuts. All 300 "?" may stay empty,
  // so A.C still fits.
  const std::string longMask = std::string(300, '?') + "*.C";
  EXPECT_TRUE(MatchMask("A.C", longMask));
  EXPECT_FALSE(MatchMask("A.D", longMask));
}

TEST(PathHelpers, SplitPathAndAddDot) {
  struct SplitCase {
    const char* text;
    const char* dir;
    const char* name;
  };
  const SplitCase splits[] = {
      {"A.TXT", "", "A.TXT"},       {"SUB\\A.TXT", "SUB\\", "A.TXT"}, {"C:*.BAK", "C:", "*.BAK"},
      {"C:\\X\\Y\\", "C:\\X\\Y\\", ""}, {"", "", ""},                   {"A:B\\C", "A:B\\", "C"},
  };
  // The cut falls after the last backslash or colon, which stays with the directory: "A:B\C"
  // splits into "A:B\" and "C".
  for (const SplitCase& s : splits) {
    PathParts parts = SplitPath(s.text);
    EXPECT_EQ(parts.dir, s.dir) << s.text;
    EXPECT_EQ(parts.name, s.name) << s.text;
  }

  const std::pair<const char*, const char*> dots[] = {
      {"README", "README."},           {"SUB\\README", "SUB\\README."}, {"SUB.D\\README", "SUB.D\\README."},
      {"A.TXT", "A.TXT"},              {"SUB\\A.TXT", "SUB\\A.TXT"},   {"", "."},
      {"C:X", "C:X."},                 {"SUB\\", "SUB\\."},             {".", "."},
  };
  // Only the part after the directory decides: SUB.D\README gets a dot although its folder has
  // one.
  for (const auto& [text, expected] : dots) EXPECT_EQ(AddDot(text), expected) << text;

  EXPECT_TRUE(HasWildcard("A*"));
  EXPECT_TRUE(HasWildcard("?"));
  EXPECT_FALSE(HasWildcard("SUB\\A.TXT"));
}

struct AddMaskCase {
  CommandKind command;
  const char* text;
  MaskList expected;
};

// The derived mask goes in front, with "*\" between directory and name: "SRC\A*.C" gives
// "SRC\*\A*.C" first. List derives for plain names too, Extract only when the name has a wildcard,
// Add not at all.
TEST(AddMask, DerivesSubdirectoryMasksByCommand) {
  const AddMaskCase cases[] = {
      {CommandKind::Add, "*.TXT", {"*.TXT"}},
      {CommandKind::Add, "*", {"*."}},
      {CommandKind::Add, "SUB\\", {"SUB\\*.*"}},
      {CommandKind::Add, "", {"."}},
      {CommandKind::List, "README.TXT", {"*\\README.TXT", "README.TXT"}},
      {CommandKind::List, "X", {"*\\X.", "X."}},
      {CommandKind::Extract, "*.TXT", {"*\\*.TXT", "*.TXT"}},
      {CommandKind::Extract, "README.TXT", {"README.TXT"}},
      {CommandKind::Extract, "SRC\\A*.C", {"SRC\\*\\A*.C", "SRC\\A*.C"}},
      {CommandKind::Delete, "C:*.BAK", {"C:*\\*.BAK", "C:*.BAK"}},
      {CommandKind::Delete, "SUB\\", {"SUB\\*\\*.*", "SUB\\*.*"}},
      {CommandKind::Sfx, "A?", {"*\\A?.", "A?."}},
      {CommandKind::Sfx, "A", {"A."}},
  };
  for (const AddMaskCase& c : cases) {
    MaskList list;
    AddMask(c.text, list, c.command);
    EXPECT_EQ(list, c.expected) << c.text << " command " << static_cast<int>(c.command);
  }
}

TEST(AddMask, AppendsInOrderAndCutsAt255) {
  MaskList list{"FIRST."};
  // The text is already 255 long, so no dot fits after it. The derived mask gains "*\" in front
  // and so loses the last A and the star.
  AddMask(std::string(254, 'A') + "*", list, CommandKind::Extract);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], "FIRST.");
  EXPECT_EQ(list[1], "*\\" + std::string(253, 'A'));
  EXPECT_EQ(list[2], std::string(254, 'A') + "*");
}

}  // namespace
