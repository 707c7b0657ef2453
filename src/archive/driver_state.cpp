/*
 * Holds the run's shared state and keeps the gravest failure noted as its exit status.
 */
#include "archive/driver_state.h"

#include "platform/console.h"
#include "select/left_out.h"

DriverState Driver;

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
  // With 14 standing, 7 replaces it (4 over 2) but 15 does not; equal gravity keeps the earlier
  // code.
  if (Gravity(code) > Gravity(Driver.exitStatus)) Driver.exitStatus = code;
}

uint8_t FinalExitStatus() {
  if (AnythingLeftOut()) {
    WriteErrorLine(LeftOutSummary());
    NoteFailure(kExitIncomplete);
  }
  return Driver.exitStatus;
}
