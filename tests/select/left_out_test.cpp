/*
 * Checks the thousands grouping of counts and the one-line summary of what a run left out. The
 * summary comes from a tally kept outside the tests: NoteLeftOut and NoteUnmeantEntries feed it
 * and LeftOutSummary words it, so a case must empty it with ForgetLeftOut before adding its own
 * notes.
 */
#include "select/left_out.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GroupedCount, CommasEveryThreeDigits) {
  EXPECT_EQ(GroupedCount(0), "0");
  EXPECT_EQ(GroupedCount(999), "999");
  EXPECT_EQ(GroupedCount(1000), "1,000");
  EXPECT_EQ(GroupedCount(6012), "6,012");
  EXPECT_EQ(GroupedCount(1234567), "1,234,567");
}

// One line names every kind, in a fixed order; entries no mask meant are
// counted only in a summary that something else calls for.
TEST(LeftOutSummary, NamesEachKindOnce) {
  struct Note {
    LeftOut what;
    uint64_t count;
  };
  struct Case {
    std::vector<Note> notes;
    // Beside 2 skipped entries, 3 of these read "3 more entries"; with only an unmatched mask
    // noted, 2 of them open the line as "2 entries skipped".
    uint64_t unmeant;
    std::string summary;
  };
  const Case cases[] = {
      {{}, 0, ""},
      {{}, 5, ""},
      {{{LeftOut::SkippedEntry, 1800}, {LeftOut::FileInSkippedFolder, 6012}}, 0,
       "1,800 entries skipped (6,012 files inside skipped folders)"},
      {{{LeftOut::SkippedEntry, 1}}, 1, "1 entry skipped (1 more entry that no mask names)"},
      {{{LeftOut::SkippedEntry, 2}, {LeftOut::FileInSkippedFolder, 1}}, 3,
       "2 entries skipped (1 file inside skipped folders; 3 more entries that no mask names)"},
      {{{LeftOut::UnmatchedMask, 1}}, 2, "2 entries skipped that no mask names; 1 mask matched nothing"},
      {{{LeftOut::KeptProgram, 1}, {LeftOut::UnmatchedMask, 2}, {LeftOut::UnansweredMember, 1989}}, 0,
       "2 masks matched nothing; 1,989 members not extracted (no terminal to answer; run with -o); 1 program kept "
       "(no terminal to answer; run with -o)"},
      {{{LeftOut::UnansweredMember, 1}, {LeftOut::UnansweredMember, 1}}, 0,
       "2 members not extracted (no terminal to answer; run with -o)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    ForgetLeftOut();
    // Counts of one kind add up: the last case notes one unanswered member twice and expects 2
    // members.
    for (const Note& note : c.notes) NoteLeftOut(note.what, note.count);
    NoteUnmeantEntries(c.unmeant);
    EXPECT_EQ(AnythingLeftOut(), !c.summary.empty());
    EXPECT_EQ(LeftOutSummary(), c.summary);
  }
  // The tally outlives the loop, so the last case must not leak into a later test.
  ForgetLeftOut();
}

}  // namespace
