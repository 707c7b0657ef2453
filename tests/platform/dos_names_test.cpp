/*
 * Checks the 8.3 rules on strings alone, without touching a file: one table pairs names with
 * patterns, and two lists hold names to accept and to refuse. The dot entries separate the two
 * rules, since patterns match them but they are not valid names.
 */
#include <gtest/gtest.h>

#include "platform/dir_search.h"
#include "platform/dos_names.h"

namespace {

struct MatchCase {
  const char* name;
  const char* pattern;
  bool matches;
};

TEST(DosNameMatches, EightThreeRules) {
  // Short fields act as if padded with blanks: A? matches A because the question mark takes the
  // blank, but ?A does not, as the blank is no A. A pattern without a dot has an empty extension,
  // so * matches C and not A.C.
  const MatchCase cases[] = {
      {"A.C", "*.C", true},          {"B.CPP", "*.C", false},      {"C", "*.C", false},
      {"A.C", "*.", false},          {"C", "*.", true},            {"B.CPP", "*.", false},
      {"A.C", "*.*", true},          {"C", "*.*", true},           {"ABC.TXT", "A*.C", false},
      {"ABC.C", "A*.C", true},       {"A.C", "A*.C", true},        {"B.C", "A*.C", false},
      {"README.DOC", "*T*.*N", true}, {"X", "*T*.*N", true},       {"C", "*", true},
      {"A.C", "*", false},           {"AB", "A?", true},           {"A", "A?", true},
      {"A", "?A", false},            {"ABC", "A?", false},         {"A.C", "A.?", true},
      {"A", "A.?", true},            {"A.CP", "A.C?", true},       {"A.CPP", "A.C?", false},
      {"file.c", "FILE.C", true},    {"FILE.C", "file.c", true},   {"FILE.C", "FILE.H", false},
      {"ABCDEFGH.TXT", "ABCDEFGHIJ.TXT", true},  // a pattern field is cut to its 8 characters
      {".", "*.*", true},            {"..", "*.*", true},          {".", "*.", true},
      {"..", "*", true},             {"..", "A*.*", false},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(DosNameMatches(c.name, c.pattern), c.matches) << c.name << " vs " << c.pattern;
}

TEST(IsDosName, AcceptsOnlyEightThreeNames) {
  // Bytes above 0x7F are accepted, though 0x7F itself is refused below.
  for (const char* good : {"A", "ABCDEFGH", "ABCDEFGH.TXT", "A.B", "~VARK~.~1~", "A-B_C!.$$$", "\xE9T\xE9.TXT"})
    EXPECT_TRUE(IsDosName(good)) << good;
  for (const char* bad : {"", ".", "..", "ABCDEFGHI", "A.TEXT", "A.B.C", ".PROFILE", "A.", "A B", "A\tB", "A\x7F",
                          "A\"B", "A*B", "A+B", "A,B", "A/B", "A:B", "A;B", "A<B", "A=B", "A>B", "A?B", "A[B",
                          "A\\B", "A]B", "A|B"})
    EXPECT_FALSE(IsDosName(bad)) << bad;
}

}  // namespace
