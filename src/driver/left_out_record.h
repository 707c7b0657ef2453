// What the run left undone while it went on: the program's one record of
// "not everything asked for was done". Each warning line is written where
// the engine tells of it; at the end of a run that went to its end the
// program writes LeftOutSummary as one line on standard error and ends with
// kExitIncomplete unless a graver status stands (driver/exit_status.h). A
// fatal error ends the run with its own code and no summary. A new kind of
// refusal gets its phrase in LeftOutSummary.
#pragma once
#include <cstdint>
#include <string>

#include "select/left_out.h"

void NoteLeftOut(LeftOut what, uint64_t count = 1);
// Entries a walk could not show that no mask of the command meant: nothing
// asked for is missing, so they are not left out; the summary counts them
// when there is one.
void NoteUnmeantEntries(uint64_t count);

bool AnythingLeftOut();
// "1,800 entries skipped (6,012 files inside skipped folders); 1 mask
// matched nothing", the kinds in the order of LeftOut; empty when nothing
// was left out.
std::string LeftOutSummary();
// Back to nothing left out (a new run in the same process: the tests).
void ForgetLeftOut();

// 1800 -> "1,800".
std::string GroupedCount(uint64_t count);
