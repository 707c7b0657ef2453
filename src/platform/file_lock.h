// The lock that keeps two runs from changing one archive at the same time.
// It is advisory: runs of this program take it; readers need none, since a
// changed archive only ever appears under its name by one rename.
#pragma once
#include "platform/entry_place.h"
#include "platform/folder_handle.h"

enum class LockResult {
  Locked,       // held until the program ends
  Missing,      // no file under the name: nothing to lock
  Link,         // the name is a symbolic link: nothing is opened through it
  Interrupted,  // a break came while waiting
  Unsupported,  // the host cannot lock this file; the run goes on without
};

// Takes an exclusive lock on the entry of `place`, opened in its folder and
// never through a link. While another run holds it, one line on standard
// error says so (naming it `shownName`) and the run waits. Once locked, the
// entry is checked again: when the other run has meanwhile replaced or
// removed the file, the lock moves to what the name holds now. `identity`
// gets the file locked (also when it cannot be locked).
LockResult LockForChange(const EntryPlace& place, std::string_view shownName, FileIdentity& identity);
