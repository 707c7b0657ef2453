#include "platform/file_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_time.h"
#include "platform/handle_name.h"
#include "platform/host_files.h"
#include "platform/host_name_cache.h"

// Handle operations on file descriptors. Reads and writes loop until the
// count is done or the file ends, as one DOS call would.

namespace {

// The name behind a handle, for the report of a failed read or write.
// The failure of an operation on a handle, named by the file it reaches.
void NoteHandleFailure(Host& host, const char* operation, Handle h) {
  const int error = errno;
  host.failure.Note(operation, NameOfHandle(h), error);
}

}  // namespace

std::string NameOfHandle(Handle h) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(h);
  ssize_t got = ::readlink(link.c_str(), target, sizeof target - 1);
  return got > 0 ? std::string(target, static_cast<size_t>(got)) : std::string();
}

Handle OpenForReading(Host& host, std::string_view name) {
  host.failure.Clear();
  const std::string path = HostPath(host, name);
  Handle h = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (h < 0) {
    host.failure.Note("open", path, errno);
    return kNoHandle;
  }
  struct stat info {};
  // DOS cannot open a directory as a file; the host can, and reads fail later.
  if (::fstat(h, &info) != 0 || S_ISDIR(info.st_mode)) {
    host.failure.Note("open", path, EISDIR);
    ::close(h);
    return kNoHandle;
  }
  return h;
}

namespace {

// An archive is read only from a regular file: a FIFO or a device would
// block or never end. Tested before the open, which itself cannot block.
Handle OpenRegularAt(HostFailure& failure, int at, const char* path, bool followLink, const std::string& shown,
                     bool& notRegular) {
  failure.Clear();
  notRegular = false;
  struct stat info {};
  if (::fstatat(at, path, &info, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    failure.Note("open", shown, errno);
    return kNoHandle;
  }
  const int openFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  Handle h = S_ISREG(info.st_mode) ? ::openat(at, path, openFlags) : kNoHandle;
  if (S_ISREG(info.st_mode) && h < 0) {
    failure.Note("open", shown, errno);
    return kNoHandle;
  }
  const int flags = h < 0 ? -1 : ::fcntl(h, F_GETFL);
  if (h < 0 || ::fstat(h, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (h >= 0) ::close(h);
    notRegular = true;
    failure.Refuse("open", shown, "not a regular file");
    return kNoHandle;
  }
  if (flags < 0 || ::fcntl(h, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    failure.Note("open", shown, errno);
    ::close(h);
    return kNoHandle;
  }
  return h;
}

}  // namespace

Handle OpenRegularFile(Host& host, std::string_view name, bool& notRegular) {
  const std::string path = HostPath(host, name);
  return OpenRegularAt(host.failure, AT_FDCWD, path.c_str(), true, path, notRegular);
}

Handle OpenRegularFileIn(Host& host, const FolderHandle& folder, const std::string& name, const std::string& shown,
                         bool& notRegular) {
  return OpenRegularAt(host.failure, folder.fd(), name.c_str(), false, shown, notRegular);
}

namespace {

// Files get 0666, less the umask. A file that exists keeps
// its permissions, as an existing file keeps its attributes on DOS.
Handle Create(Host& host, std::string_view name, mode_t mode) {
  host.failure.Clear();
  const std::string path = HostPath(host, name);
  const FolderStamp before = StampFolderOf(path);
  Handle h = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (h < 0) {
    host.failure.Note("create", path, errno);
    return kNoHandle;
  }
  host.names.Added(before, path);
  return h;
}

}  // namespace

Handle CreateFile(Host& host, std::string_view name) { return Create(host, name, 0666); }

long ReadFile(Handle h, void* buffer, size_t count) {
  if (h < 0) return -1;  // the failure is the open's or create's
  size_t done = 0;
  while (done < count) {
    ssize_t got = ::read(h, static_cast<char*>(buffer) + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

long WriteFile(Handle h, const void* buffer, size_t count) {
  if (h < 0) return -1;  // the failure is the open's or create's
  if (count == 0) {
    TruncateFile(h);
    return 0;
  }
  size_t done = 0;
  while (done < count) {
    ssize_t put = ::write(h, static_cast<const char*>(buffer) + done, count - done);
    if (put < 0) {
      if (errno == EINTR || WaitedUntilWritable(h)) continue;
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

long ReadFileAt(Host& host, Handle h, void* buffer, size_t count, uint64_t offset) {
  if (h < 0) return -1;
  host.failure.Clear();
  const long got = ReadFileAt(h, buffer, count, offset);
  if (got < 0) NoteHandleFailure(host, "read", h);
  return got;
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
