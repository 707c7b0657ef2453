#include "platform/file_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dos_time.h"
#include "platform/host_files.h"
#include "platform/host_name_cache.h"

// Handle operations on file descriptors. Reads and writes loop until the
// count is done or the file ends, as one DOS call would.

namespace {

// The DOS results say only that something failed; the host's reason is kept
// here until the caller that reports the failure asks for it.
struct HostFailure {
  bool pending = false;
  const char* operation = "";
  std::string name;  // the host path, or empty for a handle operation
  int error = 0;
  std::string reason;  // the program's own reason, when error is 0
};
HostFailure lastFailure;

void NoteFailure(const char* operation, std::string name, int error) {
  lastFailure.pending = true;
  lastFailure.operation = operation;
  lastFailure.name = std::move(name);
  lastFailure.error = error;
  lastFailure.reason.clear();
}

// The name behind a handle, for the report of a failed read or write.
std::string NameOfHandle(Handle h) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(h);
  ssize_t got = ::readlink(link.c_str(), target, sizeof target - 1);
  return got > 0 ? std::string(target, static_cast<size_t>(got)) : std::string();
}

}  // namespace

void NoteHostOperation(const char* operation, std::string hostName, int error) {
  if (error == 0)
    lastFailure.pending = false;
  else
    NoteFailure(operation, std::move(hostName), error);
}

void NoteHostRefusal(const char* operation, std::string hostName, std::string reason) {
  NoteFailure(operation, std::move(hostName), 0);
  lastFailure.reason = std::move(reason);
}

bool WriteLastHostFailure() {
  if (!lastFailure.pending) return false;
  lastFailure.pending = false;
  std::string text = std::string("cannot ") + lastFailure.operation;
  if (!lastFailure.name.empty()) text.append(" ").append(lastFailure.name);
  text.append(": ").append(lastFailure.error != 0 ? std::strerror(lastFailure.error) : lastFailure.reason.c_str());
  WriteHostReason(text);
  return true;
}

Handle OpenForReading(std::string_view name) {
  lastFailure.pending = false;
  const std::string host = HostPath(name);
  Handle h = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (h < 0) {
    NoteFailure("open", host, errno);
    return kNoHandle;
  }
  struct stat info {};
  // DOS cannot open a directory as a file; the host can, and reads fail later.
  if (::fstat(h, &info) != 0 || S_ISDIR(info.st_mode)) {
    NoteFailure("open", host, EISDIR);
    ::close(h);
    return kNoHandle;
  }
  return h;
}

namespace {

// An archive is read only from a regular file: a FIFO or a device would
// block or never end. Tested before the open, which itself cannot block.
Handle OpenRegularAt(int at, const char* path, bool followLink, const std::string& shown, bool& notRegular) {
  lastFailure.pending = false;
  notRegular = false;
  struct stat info {};
  if (::fstatat(at, path, &info, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    NoteFailure("open", shown, errno);
    return kNoHandle;
  }
  const int openFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  Handle h = S_ISREG(info.st_mode) ? ::openat(at, path, openFlags) : kNoHandle;
  if (S_ISREG(info.st_mode) && h < 0) {
    NoteFailure("open", shown, errno);
    return kNoHandle;
  }
  const int flags = h < 0 ? -1 : ::fcntl(h, F_GETFL);
  if (h < 0 || ::fstat(h, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (h >= 0) ::close(h);
    notRegular = true;
    NoteHostRefusal("open", shown, "not a regular file");
    return kNoHandle;
  }
  if (flags < 0 || ::fcntl(h, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    NoteFailure("open", shown, errno);
    ::close(h);
    return kNoHandle;
  }
  return h;
}

}  // namespace

Handle OpenRegularFile(std::string_view name, bool& notRegular) {
  const std::string host = HostPath(name);
  return OpenRegularAt(AT_FDCWD, host.c_str(), true, host, notRegular);
}

Handle OpenRegularFileIn(const FolderHandle& folder, const std::string& name, const std::string& shown,
                         bool& notRegular) {
  return OpenRegularAt(folder.fd(), name.c_str(), false, shown, notRegular);
}

namespace {

// Files get 0666, less the umask. A file that exists keeps
// its permissions, as an existing file keeps its attributes on DOS.
Handle Create(std::string_view name, mode_t mode) {
  lastFailure.pending = false;
  const std::string host = HostPath(name);
  const FolderStamp before = StampFolderOf(host);
  Handle h = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (h < 0) {
    NoteFailure("create", host, errno);
    return kNoHandle;
  }
  NoteEntryAdded(before, host);
  return h;
}

}  // namespace

Handle CreateFile(std::string_view name) { return Create(name, 0666); }

long ReadFile(Handle h, void* buffer, size_t count) {
  if (h < 0) return -1;  // the failure is the open's or create's
  lastFailure.pending = false;
  size_t done = 0;
  while (done < count) {
    ssize_t got = ::read(h, static_cast<char*>(buffer) + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      NoteFailure("read", NameOfHandle(h), error);
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

long WriteFile(Handle h, const void* buffer, size_t count) {
  if (h < 0) return -1;  // the failure is the open's or create's
  lastFailure.pending = false;
  if (count == 0) {
    TruncateFile(h);
    return 0;
  }
  size_t done = 0;
  while (done < count) {
    ssize_t put = ::write(h, static_cast<const char*>(buffer) + done, count - done);
    if (put < 0) {
      if (errno == EINTR || WaitedUntilWritable(h)) continue;
      const int error = errno;
      NoteFailure("write", NameOfHandle(h), error);
      return done > 0 ? static_cast<long>(done) : -1;
    }
    done += static_cast<size_t>(put);
  }
  return static_cast<long>(done);
}

void TruncateFile(Handle h) {
  off_t pos = ::lseek(h, 0, SEEK_CUR);
  if (pos >= 0 && ::ftruncate(h, pos) != 0) {
    // Not reported, as on DOS.
  }
}

void SeekFile(Handle h, uint64_t position) {
  // Beyond what the host can hold there is nothing to read: the end.
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
  ::lseek(h, static_cast<off_t>(position < limit ? position : limit), SEEK_SET);
}

uint64_t FilePosition(Handle h) {
  off_t pos = ::lseek(h, 0, SEEK_CUR);
  return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

uint64_t FileLength(Handle h) {
  off_t end = ::lseek(h, 0, SEEK_END);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

long ReadFileAt(Handle h, void* buffer, size_t count, uint64_t offset) {
  if (h < 0) return -1;
  size_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(h, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

long WriteFileAt(Handle h, const void* data, size_t count, uint64_t offset) {
  if (h < 0) return -1;
  size_t done = 0;
  while (done < count) {
    ssize_t put = ::pwrite(h, static_cast<const char*>(data) + done, count - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(put);
  }
  return static_cast<long>(done);
}

uint64_t LengthOfOpenFile(Handle h) {
  struct stat st {};
  if (h < 0 || ::fstat(h, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

void CloseFile(Handle& h) {
  if (h >= 0) ::close(h);
  h = kNoHandle;
}

void SetFileDateTime(Handle h, uint16_t date, uint16_t time) {
  std::time_t t = HostTimeFromDos(MakeDosDateTime(date, time));
  if (h < 0 || t == static_cast<std::time_t>(-1)) return;
  struct timespec times[2] = {{t, 0}, {t, 0}};
  if (::futimens(h, times) != 0) {
    // Ignored, as on DOS.
  }
}
