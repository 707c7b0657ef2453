/*
 * Reads and writes whole host files and describes host entries, reporting a failure as false plus
 * a reason text. ReadHostFile opens a HostReader, which records the size once, and then fills its
 * buffer through ReadAt. WriteHostFileWhole builds the new content in a temporary file and renames
 * it over the target last, so a failure before that leaves the target as it was.
 */
#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_time.h"

namespace {

// Uses errno as it stands, so it must run before close or another call that can change it.
std::string Reason(const char* what, const std::string& path) {
  return std::string("cannot ") + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

HostReader::~HostReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool HostReader::Open(const std::string& path, std::string& reason) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
    reason = Reason("open", path);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  // Checked on the open descriptor, not the path, so the file examined is the one later read.
  if (!S_ISREG(info.st_mode)) {
    reason = "cannot open " + path + ": not a regular file";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

long HostReader::ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const {
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

bool HostEntryOf(const std::string& path, DirEntry& entry, std::string& reason) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    reason = Reason("open", path);
    return false;
  }
  const bool directory = S_ISDIR(info.st_mode);
  if (!directory && !S_ISREG(info.st_mode)) {
    reason = "cannot open " + path + ": not a regular file";
    return false;
  }
  entry = DirEntry{};
  entry.attributes = DosAttributesFor(directory, (info.st_mode & S_IWUSR) != 0);
  entry.dateTime = DosDateTimeFromHost(info.st_mtime);
  entry.size = directory ? 0 : static_cast<uint32_t>(info.st_size);
  return true;
}

bool ReadHostFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason) {
  HostReader reader;
  if (!reader.Open(path, reason)) return false;
  bytes.resize(reader.Size());
  size_t done = 0;
  // A read may return less than asked: of 10 bytes, after 4 the next call asks for 6 at offset 4.
  // Bytes added since Open are not read.
  while (done < bytes.size()) {
    const long got = reader.ReadAt(done, bytes.data() + done, bytes.size() - done);
    if (got <= 0) {
      reason = got < 0 ? Reason("read", path) : "cannot read " + path + ": it became shorter";
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

bool WriteHostFileWhole(const std::string& path, const uint8_t* bytes, size_t size, std::string& reason) {
  // In the target's own folder, since rename cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    reason = Reason("create a temporary file beside", path);
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    const ssize_t put = ::write(fd, bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ok = false;
      reason = Reason("write", temp);
    } else {
      done += static_cast<size_t>(put);
    }
  }
  // mkstemp makes the file private; the archive is readable by all, as a
  // file the program creates.
  if (ok && (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)) {
    ok = false;
    reason = Reason("write", temp);
  }
  // Closed even after a failure; the test of ok keeps the first reason from being overwritten.
  if (::close(fd) != 0 && ok) {
    ok = false;
    reason = Reason("write", temp);
  }
  // Only after fsync succeeded, so the name is not moved to content still unflushed.
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    reason = Reason("rename the temporary file to", path);
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}
