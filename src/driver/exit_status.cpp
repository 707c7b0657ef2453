/*
 * Keeps the run's exit status at the gravest failure noted, whatever the order of the calls.
 */
#include "driver/exit_status.h"

#include "driver/left_out_record.h"
#include "driver/program_state.h"
#include "driver/screen.h"

namespace {

// Higher is graver; 0 for success.
int Gravity(uint8_t code) {
  switch (code) {
    case kExitDamaged: return 4;
    case kExitCouldNotCreate: return 3;
    case kExitFileKept: return 2;
    case kExitIncomplete: return 1;
    default: return 0;
  }
}

}  // namespace

void NoteFailure(uint8_t code) {
  if (Gravity(code) > Gravity(Program.exitStatus)) Program.exitStatus = code;
}

// Call it last: anything left out is summed up here and raises the status only from success, being
// the least grave.
uint8_t FinalExitStatus() {
  if (AnythingLeftOut()) {
    WriteErrorLine(LeftOutSummary());
    NoteFailure(kExitIncomplete);
  }
  return Program.exitStatus;
}
