#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

void FileLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

LockResult LockForChange(const EntryPlace& place, FileLock& lock, FileIdentity& identity, LockWait& wait) {
  bool told = false;
  identity = FileIdentity{};
  for (;;) {
    const int fd = ::openat(place.folder.fd(), place.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ELOOP) return LockResult::Link;
      return errno == ENOENT || errno == ENOTDIR ? LockResult::Missing : LockResult::Unsupported;
    }
    identity = IdentityOf(fd);
    // Tried again and again rather than waited for in one call: a break that
    // comes just before a blocking call would not end it.
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
      if (wait.BreakRequested()) {
        ::close(fd);
        return LockResult::Interrupted;
      }
      if (!told) wait.Waiting();
      told = true;
      const struct timespec pause = {0, 20 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    if (locked != 0) {
      ::close(fd);
      return LockResult::Unsupported;
    }
    struct stat now {};
    if (StatEntry(place.folder, place.name, now) && FileIdentity::Of(now) == identity) {
      lock.Release();
      lock.fd_ = fd;
      return LockResult::Locked;
    }
    ::close(fd);  // the name moved on while we waited
  }
}
