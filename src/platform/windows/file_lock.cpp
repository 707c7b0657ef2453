// The change lock with LockFileEx. Windows locks are mandatory for the
// bytes they cover, so the lock covers one byte far past any archive's end:
// runs of this program exclude each other, and readers read on.
#include "platform/file_lock.h"

#include <io.h>

#include <cerrno>

#include "platform/folder_entries.h"
#include "platform/windows/win32.h"

namespace {

constexpr DWORD kLockOffsetHigh = 0x40000000;  // 2^62

}  // namespace

void FileLock::Release() {
  if (fd_ >= 0) ::_close(fd_);  // closing the handle releases its locks
  fd_ = -1;
}

LockResult LockForChange(const EntryPlace& place, FileLock& lock, FileIdentity& identity, LockWait& wait) {
  bool told = false;
  identity = FileIdentity{};
  for (;;) {
    HANDLE handle = OpenPath(EntryPath(place.folder.fd(), place.name), GENERIC_READ, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
      const int error = ErrnoFor(::GetLastError());
      return error == ENOENT ? LockResult::Missing : LockResult::Unsupported;
    }
    EntryStatus status;
    if (StatusOfHandle(handle, status) && status.kind == EntryKind::Link) {
      ::CloseHandle(handle);
      return LockResult::Link;
    }
    const int fd = DescriptorFor(handle);
    if (fd < 0) return LockResult::Unsupported;
    identity = IdentityOf(fd);
    // Tried again and again rather than waited for in one call: a break
    // must end the wait.
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    bool locked;
    while (!(locked = ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) &&
           ::GetLastError() == ERROR_LOCK_VIOLATION) {
      if (wait.BreakRequested()) {
        ::_close(fd);
        return LockResult::Interrupted;
      }
      if (!told) wait.Waiting();
      told = true;
      ::Sleep(20);
    }
    if (!locked) {
      ::_close(fd);
      return LockResult::Unsupported;
    }
    EntryStatus now;
    if (LookAtEntry(place.folder, place.name, now) && now.stamp.identity == identity) {
      lock.Release();
      lock.fd_ = fd;
      return LockResult::Locked;
    }
    ::_close(fd);  // the name moved on while we waited
  }
}
