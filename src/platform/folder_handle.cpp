/*
 * Opens folders as descriptors and descends from one to a relative path below it without entering
 * a symbolic link. EnterFolderBeneath tries the whole path in one openat2 call and walks it
 * component by component when the kernel lacks that call or UsePerComponentWalk asked for it. What
 * the kernel answered is remembered for the whole process, so a missing openat2 is not tried
 * again. Failures come back as an EnterResult, with errno holding the reason.
 */
#include "platform/folder_handle.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// An O_PATH descriptor serves as the base of the *at calls and needs no read permission on the
// folder, but it cannot be read or synced.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Whether the kernel has openat2: unknown until first asked. Seccomp
// filters and old kernels answer ENOSYS, EPERM or EINVAL.
enum class Openat2 { Unknown, Works, Missing };
std::atomic<Openat2> openat2State{Openat2::Unknown};
std::atomic<bool> perComponentOnly{false};

// Under the resolve flags used below, openat2 gives ELOOP for a symbolic link and EXDEV for a path
// that would leave the parent; both are reported as Link.
EnterResult FromErrno(int error) {
  switch (error) {
    case ENOENT: return EnterResult::Missing;
    case ELOOP:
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
    errno = error;
  }
  return FromErrno(error);
}

EnterResult WalkComponents(int parent, const std::string& relative, FolderHandle& folder) {
  FolderHandle current;
  int at = parent;
  size_t start = 0;
  // For "a//b" the names are "a", "" and "b": the empty one is skipped, and start then reaches 5,
  // past the size of 4, which ends the loop.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    if (name == "." || name == "..") {
      errno = EXDEV;
      return EnterResult::Link;
    }
    int fd = -1;
    const EnterResult result = EnterOne(at, name, fd);
    if (result != EnterResult::Entered) return result;
    // The assignment closes the previous component, which is no longer needed once its child is
    // open. The caller's parent is never held in current, so it stays open.
    current = FolderHandle(fd);
    at = current.fd();
  }
  // A path without any component, such as an empty one, opened nothing.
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
  // Without this test a self-assignment would close the descriptor it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

FolderHandle FolderHandle::Duplicate() const {
  if (fd_ < 0) errno = EBADF;
  // The copy has its own descriptor, so either handle can be closed without affecting the other.
  return FolderHandle(fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
}

void FolderHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FolderHandle OpenFolderPath(const std::string& hostPath) {
  return FolderHandle(::open(hostPath.empty() ? "." : hostPath.c_str(), kFolderFlags));
}

void UsePerComponentWalk(bool always) { perComponentOnly = always; }

namespace {

EnterResult EnterBeneath(const FolderHandle& parent, const std::string& relative, FolderHandle& folder) {
  if (!parent.IsOpen()) {
    errno = EBADF;
    return EnterResult::Refused;
  }
  if (!perComponentOnly && openat2State != Openat2::Missing) {
    struct open_how how {};
    how.flags = kFolderFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, parent.fd(), relative.c_str(), &how, sizeof how);
    if (fd >= 0) {
      openat2State = Openat2::Works;
      folder = FolderHandle(static_cast<int>(fd));
      return EnterResult::Entered;
    }
    const int error = errno;
    // EINVAL means a missing openat2 only until one call has worked; after that it is an ordinary
    // refusal of this path.
    const bool unsupported = error == ENOSYS || error == EPERM || (error == EINVAL && openat2State == Openat2::Unknown);
    if (!unsupported) return FromErrno(error);
    openat2State = Openat2::Missing;
  }
  return WalkComponents(parent.fd(), relative, folder);
}

}  // namespace

EnterResult EnterFolderBeneath(const FolderHandle& parent, const std::string& relative, FolderHandle& folder) {
  const EnterResult result = EnterBeneath(parent, relative, folder);
  // Empties the result, so a folder left from an earlier call cannot pass for the one asked for.
  if (result != EnterResult::Entered) folder = FolderHandle(-1);  // errno is the failure's
  return result;
}

void SyncFolder(const FolderHandle& folder) {
  // Reopened for reading because fsync does not accept an O_PATH descriptor.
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
