// The lock that keeps two runs from changing one archive at the same time.
// It is advisory: runs of this program take it; readers need none, since a
// changed archive only ever appears under its name by one rename.
#pragma once
#include <string_view>

enum class LockResult {
  Locked,       // held until the program ends
  Missing,      // no file under the name: nothing to lock
  Interrupted,  // a break came while waiting
  Unsupported,  // the host cannot lock this file; the run goes on without
};

// Takes an exclusive lock on the file `name`. While another run holds it,
// one line on standard error says so and the run waits. Once locked, the
// name is checked again: when the other run has meanwhile replaced or
// removed the file, the lock moves to what the name holds now.
LockResult LockForChange(std::string_view name);
