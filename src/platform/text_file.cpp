#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/break_signal.h"
#include "platform/file_services.h"

// Lines end at LF; a CR right before the LF is dropped. Any line length is
// read, but only the first 255 characters are kept.

namespace {

constexpr size_t kLineLimit = 255;

bool RegularOrPipe(mode_t mode) { return S_ISREG(mode) || S_ISFIFO(mode); }

}  // namespace

bool TextFile::Open(std::string_view name) {
  Close();
  const std::string host = HostPath(name);
  // Looked at before the open, which a device could answer with a wait or
  // endless bytes; a FIFO's open waits for its writer, and a break ends that.
  struct stat info {};
  if (::stat(host.c_str(), &info) == 0 && !RegularOrPipe(info.st_mode)) {
    NoteHostRefusal("open", host, "not a regular file or pipe");
    return false;
  }
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    NoteHostOperation("open", host, error);
    interrupted_ = error == EINTR && breakRequested;
    return false;
  }
  if (::fstat(fd, &info) != 0 || !RegularOrPipe(info.st_mode)) {
    NoteHostRefusal("open", host, "not a regular file or pipe");
    ::close(fd);
    return false;
  }
  NoteHostOperation("open", host, 0);
  handle_ = fd;
  hostName_ = host;
  return true;
}

bool TextFile::Fill() {
  if (ended_ || handle_ == kNoHandle) return false;
  pos_ = count_ = 0;
  for (;;) {
    if (breakRequested) {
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
      NoteHostOperation("read", hostName_, errno);
      failed_ = true;
    }
    ended_ = true;
    return false;
  }
}

bool TextFile::AtEnd() { return pos_ >= count_ && !Fill(); }

std::string TextFile::ReadLine() {
  std::string line;
  lineCut_ = false;
  bool pendingCr = false;  // a CR kept back until we see what follows it
  const auto keep = [&](char c) {
    if (line.size() < kLineLimit) {
      line += c;
    } else {
      lineCut_ = true;
    }
  };
  while (pos_ < count_ || Fill()) {
    char c = buffer_[pos_++];
    if (c == '\n') return line;
    if (pendingCr) keep('\r');
    pendingCr = c == '\r';
    if (!pendingCr) keep(c);
  }
  if (pendingCr) keep('\r');
  return line;
}

void TextFile::Close() {
  CloseFile(handle_);
  count_ = pos_ = 0;
  ended_ = lineCut_ = interrupted_ = failed_ = false;
}

TextFile::~TextFile() { Close(); }
