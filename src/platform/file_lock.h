// The lock that keeps two runs from changing one archive at the same time.
// It is advisory: runs of this program take it; readers need none, since a
// changed archive only ever appears under its name by one rename.
#pragma once
#include <string_view>

#include "platform/entry_place.h"
#include "platform/folder_handle.h"

enum class LockResult {
  Locked,       // held by the FileLock until it is released or destroyed
  Missing,      // no file under the name: nothing to lock
  Link,         // the name is a symbolic link: nothing is opened through it
  Interrupted,  // a break came while waiting
  Unsupported,  // the host cannot lock this file; the run goes on without
};

// An exclusive lock held on an open file, released with the object.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }
  void Release();

 private:
  friend LockResult LockForChange(const EntryPlace& place, FileLock& lock, FileIdentity& identity,
                                  class LockWait& wait);
  int fd_ = -1;
};

// What a run does while another holds the lock.
class LockWait {
 public:
  // Called once, when the run first has to wait.
  virtual void Waiting() = 0;
  // Polled while waiting: true gives up with Interrupted.
  virtual bool BreakRequested() = 0;

 protected:
  ~LockWait() = default;
};

// Takes an exclusive lock on the entry of `place`, opened in its folder and
// never through a link, into `lock`. While another run holds it, the run
// waits (telling `wait`). Once locked, the entry is checked again: when the
// other run has meanwhile replaced or removed the file, the lock moves to
// what the name holds now. `identity` gets the file locked (also when it
// cannot be locked).
LockResult LockForChange(const EntryPlace& place, FileLock& lock, FileIdentity& identity, LockWait& wait);
