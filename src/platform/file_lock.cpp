#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/break_signal.h"
#include "platform/console.h"

namespace {

int heldLock = -1;  // stays open, and locked, until the program ends

void SayWaiting(std::string_view name) {
  std::string line = "vark: waiting for ";
  line.append(Printable(name)).append(": another run is changing it\n");
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // A notice only.
  }
}

}  // namespace

LockResult LockForChange(const EntryPlace& place, std::string_view shownName, FileIdentity& identity) {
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
      if (breakRequested) {
        ::close(fd);
        return LockResult::Interrupted;
      }
      if (!told) SayWaiting(shownName);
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
      if (heldLock >= 0) ::close(heldLock);
      heldLock = fd;
      return LockResult::Locked;
    }
    ::close(fd);  // the name moved on while we waited
  }
}
