/*
 * Reads inputs and writes outputs through descriptors, and reports most failures as text built
 * from errno. HostReader owns its descriptor and takes only regular files; OpenHostInput also
 * accepts folders, for which it fills in the attributes and date without keeping a handle.
 * Sequential output goes through DescriptorWriter, which gathers small pieces and passes them to
 * WriteAll, so it needs a Flush at the end. WriteAtOffset and ReadAtOffset leave the descriptor's
 * position alone.
 */
#include "platform/host_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/dos_time.h"

namespace {

constexpr size_t kWriterBuffer = 64 * 1024;

}  // namespace

// Reads errno, so call it before a close or anything else that may change it.
std::string HostReason(const char* what, const std::string& path) {
  return std::string("cannot ") + what + " " + path + ": " + std::strerror(errno);
}

HostReader::~HostReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Takes ownership of fd at once and closes it on failure, so callers must not close it themselves.
// A negative fd stands for a failed open, with errno still telling why.
bool HostReader::Adopt(int fd, const std::string& label, std::string& reason) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
    reason = HostReason("open", label);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = "cannot open " + label + ": not a regular file";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

bool HostReader::Open(const std::string& path, std::string& reason) {
  return Adopt(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), path, reason);  // a FIFO must not block
}

bool HostReader::OpenDescriptor(int fd, std::string& reason) {
  const std::string label = "descriptor " + std::to_string(fd);
  if (fd < 0) errno = EBADF;
  // The reader gets a duplicate, so closing it leaves the caller's descriptor open.
  return Adopt(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0), label, reason);
}

long HostReader::ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const {
  return ReadAtOffset(fd_, buffer, count, offset);
}

// One successful read may give fewer bytes than count; 0 is the end of the file and -1 an error.
long ReadAtOffset(int fd, uint8_t* buffer, size_t count, uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, count, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

bool DescribeOutput(int fd, OutputDescriptor& out, std::string& reason) {
  struct stat info {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fstat(fd, &info) != 0) {
    reason = HostReason("write to", "descriptor " + std::to_string(fd));
    return false;
  }
  const off_t position = S_ISREG(info.st_mode) ? ::lseek(fd, 0, SEEK_CUR) : -1;
  // With O_APPEND the host writes at the end whatever the offset, so earlier bytes could not be
  // rewritten in place.
  out.inPlace = position >= 0 && (flags & O_APPEND) == 0;
  out.position = position >= 0 ? static_cast<uint64_t>(position) : 0;
  return true;
}

bool CutAt(int fd, uint64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)) == 0; }

bool SetPosition(int fd, uint64_t position) { return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) >= 0; }

void CloseDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool OpenHostInput(const std::string& path, HostInput& input, std::string& reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    reason = HostReason("open", path);
    if (fd >= 0) ::close(fd);
    return false;
  }
  input.folder = S_ISDIR(info.st_mode);
  input.attributes = DosAttributesFor(input.folder, (info.st_mode & S_IWUSR) != 0);
  input.dateTime = DosDateTimeFromHost(info.st_mtime);
  // The host's size of a folder describes its own storage, not content to read.
  input.size = input.folder ? 0 : static_cast<uint64_t>(info.st_size);
  if (input.folder) {
    ::close(fd);
    return true;
  }
  // Adopt owns fd from here and refuses FIFOs and devices.
  return input.file.Adopt(fd, path, reason);
}

// Bytes still held are dropped, so Flush must be called first.
DescriptorWriter::~DescriptorWriter() { delete[] buffer_; }

bool DescriptorWriter::WriteOut(const uint8_t* data, size_t count) {
  if (WriteAll(fd_, data, count)) return true;
  reason_ = HostReason("write to", "descriptor " + std::to_string(fd_));
  // Once set, later calls to Write and Flush fail at once, and the first reason is kept.
  failed_ = true;
  return false;
}

bool DescriptorWriter::Write(const uint8_t* data, size_t count) {
  if (failed_) return false;
  if (buffer_ == nullptr) buffer_ = new uint8_t[kWriterBuffer];
  // With 60000 bytes held, 10000 more would pass 65536: the 60000 go out and the 10000 are held. A
  // piece of at least 65536 bytes that does not fit skips the buffer after the flush, which keeps
  // the order.
  if (held_ + count > kWriterBuffer) {
    if (!Flush()) return false;
    if (count >= kWriterBuffer) return WriteOut(data, count);
  }
  std::memcpy(buffer_ + held_, data, count);
  held_ += count;
  return true;
}

bool DescriptorWriter::Flush() {
  if (failed_) return false;
  const size_t held = held_;
  held_ = 0;
  return held == 0 || WriteOut(buffer_, held);
}

bool WriteAtOffset(int fd, const uint8_t* data, size_t count, uint64_t offset) {
  while (count > 0) {
    const ssize_t put = ::pwrite(fd, data, count, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write of nothing sets no errno and repeating it might never end, so it becomes an I/O
      // error.
      if (put == 0) errno = EIO;
      return false;
    }
    data += put;
    count -= static_cast<size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
  return true;
}

// Judges the errno of the write just made, so nothing may come between. It waits without limit; if
// the other end has closed, poll returns too and the next write reports it.
bool WaitedUntilWritable(int fd) {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  const int error = errno;
  pollfd ready{fd, POLLOUT, 0};
  if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) return true;
  errno = error;
  return false;
}

bool WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(fd, data, count);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && WaitedUntilWritable(fd)) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    data += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

int CreateUnnamedFile(const std::string& folder, std::string& reason) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors mean that O_TMPFILE is not supported here. A named file unlinked at once serves
  // the same way: its data lives until the descriptor is closed.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = folder + "/~vark~XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) reason = HostReason("create a temporary file in", folder);
  return fd;
}
