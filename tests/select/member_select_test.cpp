/*
 * Checks which members a set of masks selects. UseMasks fills the file-wide options through
 * AddMask, and Selected then asks MemberSelected about a path and a name given apart, so the tests
 * cover the deriving of masks and their matching together. A test must call UseMasks before
 * Selected, or it sees the masks of the test before.
 */
#include "select/member_select.h"

#include <gtest/gtest.h>

#include "select/mask.h"
#include "select/options.h"

namespace {

OptionSet options;
MaskUse use;

bool Selected(const char* path, const char* name) { return MemberSelected(options, use, path, name); }

// Starts from empty sets because AddMask appends, and hands the command on because it decides
// whether a mask for subdirectories is derived.
void UseMasks(CommandKind command, std::initializer_list<const char*> include,
              std::initializer_list<const char*> exclude = {}) {
  options = OptionSet{};
  use = MaskUse{};
  options.command = command;
  for (const char* mask : include) AddMask(mask, options.includeMasks, command);
  for (const char* mask : exclude) AddMask(mask, options.excludeMasks, command);
}

TEST(MemberSelected, PlainNameSelectsOnlyTheMemberWithoutPath) {
  UseMasks(CommandKind::Delete, {"README.TXT"});
  EXPECT_TRUE(Selected("", "README.TXT"));
  EXPECT_FALSE(Selected("DOC\\", "README.TXT"));

  UseMasks(CommandKind::Delete, {"*README.TXT"});
  EXPECT_TRUE(Selected("", "README.TXT"));
  EXPECT_TRUE(Selected("DOC\\", "README.TXT"));
}

TEST(MemberSelected, ListFindsPlainNamesInEveryDirectory) {
  UseMasks(CommandKind::List, {"README.TXT"});
  EXPECT_TRUE(Selected("DOC\\", "README.TXT"));
  EXPECT_TRUE(Selected("", "README.TXT"));
}

TEST(MemberSelected, NamesWithoutExtensionGetADot) {
  // "*" is stored as "*\*." and "*.", which want a dot at the end: README is matched as "README.",
  // while README.TXT ends in T.
  UseMasks(CommandKind::Extract, {"*"});
  EXPECT_TRUE(Selected("", "README"));
  EXPECT_TRUE(Selected("SUB\\", "MAKEFILE"));
  EXPECT_FALSE(Selected("", "README.TXT"));

  UseMasks(CommandKind::Extract, {"X"});
  EXPECT_TRUE(Selected("", "X"));
  EXPECT_FALSE(Selected("SUB\\", "X"));
}

TEST(MemberSelected, ExclusionsWinOverInclusions) {
  // "OLD\" becomes "OLD\*\*.*" and "OLD\*.*"; the second takes OLD\A.TXT out again, though "*.*"
  // includes it.
  UseMasks(CommandKind::Extract, {"*.*"}, {"*.BAK", "OLD\\"});
  EXPECT_TRUE(Selected("", "A.TXT"));
  EXPECT_FALSE(Selected("", "A.BAK"));
  EXPECT_FALSE(Selected("SUB\\", "A.BAK"));  // derived exclusion reaches subdirectories
  EXPECT_FALSE(Selected("OLD\\", "A.TXT"));
  EXPECT_TRUE(Selected("NEW\\", "A.TXT"));
}

TEST(MemberSelected, NothingSelectedWithoutIncludeMasks) {
  UseMasks(CommandKind::Extract, {});
  EXPECT_FALSE(Selected("", "A.TXT"));
}

}  // namespace
