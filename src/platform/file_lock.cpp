#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/break_signal.h"
#include "platform/file_services.h"

namespace {

int heldLock = -1;  // stays open, and locked, until the program ends

void SayWaiting(std::string_view name) {
  std::string line = "vark: waiting for ";
  line.append(name).append(": another run is changing it\n");
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // A notice only.
  }
}

}  // namespace

LockResult LockForChange(std::string_view name) {
  bool told = false;
  for (;;) {
    const std::string host = HostPath(name);
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? LockResult::Missing : LockResult::Unsupported;
    // Tried again and again rather than waited for in one call: a break that
    // comes just before a blocking call would not end it.
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
      if (breakRequested) {
        ::close(fd);
        return LockResult::Interrupted;
      }
      if (!told) SayWaiting(name);
      told = true;
      const struct timespec pause = {0, 20 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    if (locked != 0) {
      ::close(fd);
      return LockResult::Unsupported;
    }
    struct stat held {}, now {};
    if (::fstat(fd, &held) == 0 && ::stat(host.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino) {
      if (heldLock >= 0) ::close(heldLock);
      heldLock = fd;
      return LockResult::Locked;
    }
    ::close(fd);  // the name moved on while we waited
  }
}
