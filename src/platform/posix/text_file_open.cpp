#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_services.h"

// A text file's opening and reading on POSIX: a regular file or a pipe only.

namespace {

bool RegularOrPipe(mode_t mode) { return S_ISREG(mode) || S_ISFIFO(mode); }

}  // namespace

bool TextFile::Open(Host& hostRecord, std::string_view name) {
  Close();
  host_ = &hostRecord;
  const std::string host = HostPath(hostRecord, name);
  // Looked at before the open, which a device could answer with a wait or
  // endless bytes; a FIFO's open waits for its writer, and a break ends that.
  struct stat info {};
  if (::stat(host.c_str(), &info) == 0 && !RegularOrPipe(info.st_mode)) {
    hostRecord.failure.Refuse("open", host, "not a regular file or pipe");
    return false;
  }
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    hostRecord.failure.Note("open", host, error);
    interrupted_ = error == EINTR && breakPoll_();
    return false;
  }
  if (::fstat(fd, &info) != 0 || !RegularOrPipe(info.st_mode)) {
    hostRecord.failure.Refuse("open", host, "not a regular file or pipe");
    ::close(fd);
    return false;
  }
  hostRecord.failure.Clear();
  handle_ = fd;
  hostName_ = host;
  return true;
}

bool TextFile::Fill() {
  if (ended_ || handle_ == kNoHandle) return false;
  pos_ = count_ = 0;
  for (;;) {
    if (breakPoll_()) {
      interrupted_ = ended_ = true;
      return false;
    }
    const ssize_t got = ::read(handle_, buffer_, sizeof buffer_);
    if (got > 0) {
      count_ = got;
      return true;
    }
    if (got < 0 && errno == EINTR) continue;  // a break is seen above
    if (got < 0) {
      host_->failure.Note("read", hostName_, errno);
      failed_ = true;
    }
    ended_ = true;
    return false;
  }
}

