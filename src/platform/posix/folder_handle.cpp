/*
 * Opens folders as handles and enters folders beneath them without following a link on the way.
 * EnterFolderBeneath lets openat2 resolve the whole path in one call where it can, and otherwise
 * opens one component after another. FolderWalk remembers whether openat2 works, so one object
 * should serve a series of entries. Callers get the kind of obstacle from EnterResult and the
 * cause from errno, which is why the failure paths set or restore errno.
 */
#include "platform/folder_handle.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// O_PATH needs no read permission on the folder, but such a handle cannot be listed or synced; it
// serves as a starting point for other calls.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

EnterResult FromErrno(int error) {
  switch (error) {
    case ENOENT: return EnterResult::Missing;
    case ELOOP:
    // With the flags used below, openat2 gives ELOOP for a link and EXDEV for a path that would
    // leave the parent.
    case EXDEV: return EnterResult::Link;
    case ENOTDIR: return EnterResult::NotAFolder;
    default: return EnterResult::Refused;
  }
}

// One component, O_NOFOLLOW: a link there is not entered. O_PATH with
// O_DIRECTORY reports a link as ENOTDIR, so the entry itself tells which.
EnterResult EnterOne(int parent, const std::string& name, int& fd) {
  fd = ::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd >= 0) return EnterResult::Entered;
  const int error = errno;
  if (error == ENOTDIR) {
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      errno = ELOOP;
      return EnterResult::Link;
    }
    // The look at the entry may have changed errno, so ENOTDIR is put back.
    errno = error;
  }
  return FromErrno(error);
}

// Each name is opened from the handle of the one before, and assigning to current closes that
// earlier handle. The result is handed over only at the end, so parent stays open during the walk
// even if folder is the object that owns it.
EnterResult WalkComponents(int parent, const std::string& relative, FolderHandle& folder) {
  FolderHandle current;
  int at = parent;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(start, end - start);
    // "a//b" gives "a", "" and "b", and the empty one is skipped. After the last name start is
    // size + 1, which ends the loop.
    start = end + 1;
    if (name.empty()) continue;
    // ".." would climb out of the parent. Both names are refused with the errno that openat2 uses
    // for leaving it.
    if (name == "." || name == "..") {
      errno = EXDEV;
      return EnterResult::Link;
    }
    int fd = -1;
    const EnterResult result = EnterOne(at, name, fd);
    if (result != EnterResult::Entered) return result;
    current = FolderHandle(fd);
    at = current.fd();
  }
  // A path without names, such as "" or "/", has entered nothing.
  if (!current.IsOpen()) {
    errno = ENOENT;
    return EnterResult::Missing;
  }
  folder = std::move(current);
  return EnterResult::Entered;
}

}  // namespace

FileIdentity IdentityOf(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return {};
  return FileIdentity::Of(info);
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the new one is taken; without the test above, a
    // self-assignment would lose its own.
    Close();
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

FolderHandle FolderHandle::Duplicate() const {
  if (fd_ < 0) errno = EBADF;
  return FolderHandle(fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
}

void FolderHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FolderHandle OpenFolderPath(const std::string& hostPath) {
  // An empty path means the current folder; open itself would fail on it.
  return FolderHandle(::open(hostPath.empty() ? "." : hostPath.c_str(), kFolderFlags));
}

namespace {

EnterResult EnterBeneath(FolderWalk& walk, const FolderHandle& parent, const std::string& relative,
                         FolderHandle& folder) {
  using Openat2 = FolderWalk::Openat2;
  if (!parent.IsOpen()) {
    errno = EBADF;
    return EnterResult::Refused;
  }
  if (!walk.perComponentOnly && walk.openat2 != Openat2::Missing) {
    struct open_how how {};
    how.flags = kFolderFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, parent.fd(), relative.c_str(), &how, sizeof how);
    if (fd >= 0) {
      walk.openat2 = Openat2::Works;
      folder = FolderHandle(static_cast<int>(fd));
      return EnterResult::Entered;
    }
    const int error = errno;
    // EPERM can come from a system call filter. EINVAL means an unsupported call only until one
    // has worked; after that it is an error of this path.
    const bool unsupported = error == ENOSYS || error == EPERM || (error == EINVAL && walk.openat2 == Openat2::Unknown);
    if (!unsupported) return FromErrno(error);
    walk.openat2 = Openat2::Missing;
  }
  return WalkComponents(parent.fd(), relative, folder);
}

}  // namespace

EnterResult EnterFolderBeneath(FolderWalk& walk, const FolderHandle& parent, const std::string& relative,
                               FolderHandle& folder) {
  const EnterResult result = EnterBeneath(walk, parent, relative, folder);
  // A failed entry leaves folder closed, so no caller can go on in the folder it held before.
  if (result != EnterResult::Entered) folder = FolderHandle(-1);  // errno is the failure's
  return result;
}

// The system call itself, since not every C library has a wrapper for it
// (the self-extractor may be linked against one that has not).
bool RenameToFreeName(const FolderHandle& fromFolder, const std::string& from, const FolderHandle& toFolder,
                      const std::string& to) {
  const int at = fromFolder.fd();
  if (::syscall(SYS_renameat2, at, from.c_str(), toFolder.fd(), to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only the three errors that mean an unsupported rename lead on to the other ways; ENOENT or
  // EXDEV, say, is final.
  if (errno == EEXIST || (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)) return false;
  // No such rename here: a hard link cannot replace an entry either.
  if (::linkat(at, from.c_str(), toFolder.fd(), to.c_str(), 0) == 0) {
    ::unlinkat(at, from.c_str(), 0);
    return true;
  }
  if (errno == EEXIST) return false;
  // Nor a hard link: a plain rename, while the name is free.
  struct stat info {};
  if (StatEntry(toFolder, to, info)) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(at, from.c_str(), toFolder.fd(), to.c_str()) == 0;
}

void SyncFolder(const FolderHandle& folder) {
  // fsync does not accept an O_PATH handle, so the same folder is opened again for reading.
  const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fsync(fd) != 0) {
    // The rename itself has been made.
  }
  ::close(fd);
}

bool StatEntry(const FolderHandle& folder, const std::string& name, struct stat& info, bool follow) {
  return ::fstatat(folder.fd(), name.c_str(), &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}
