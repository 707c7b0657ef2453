// What a run left undone while it went on: the one record of "not
// everything asked for was done". Code that leaves something out writes its
// own warning line and notes it here; at the end of a run that went to its
// end the program writes LeftOutSummary as one line on standard error and
// ends with kExitIncomplete unless a graver status stands
// (archive/driver_state.h, FinalExitStatus). A fatal error ends the run with
// its own code and no summary. Counts are the run's, noted on the main
// thread. A new kind of refusal gets its row here and its phrase in
// LeftOutSummary.
#pragma once
#include <cstdint>
#include <string>

enum class LeftOut : uint8_t {
  SkippedEntry,         // an entry a walk met and a mask meant, that it cannot store
  FileInSkippedFolder,  // a file a mask meant, below a skipped folder the walk would have entered
  UnmatchedMask,        // an include or exclusion mask that matched nothing
  UnansweredMember,     // a member kept out: nobody could answer the overwrite question
  KeptProgram,          // s kept an existing program: nobody could answer its question
};

void NoteLeftOut(LeftOut what, uint64_t count = 1);
// Entries a walk could not show that no mask of the command meant: nothing
// asked for is missing, so they are not left out; the summary counts them
// when there is one.
void NoteUnmeantEntries(uint64_t count);

bool AnythingLeftOut();
// "1,800 entries skipped (6,012 files inside skipped folders); 1 mask
// matched nothing", the kinds in the order above; empty when nothing was
// left out.
std::string LeftOutSummary();
// Back to nothing left out (a new run in the same process: the tests).
void ForgetLeftOut();

// 1800 -> "1,800".
std::string GroupedCount(uint64_t count);
