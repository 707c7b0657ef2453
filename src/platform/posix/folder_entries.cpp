/*
 * Looks at, opens, makes and removes single entries, mostly by name within a folder held by
 * handle, so a renamed path does not lead them elsewhere. A new file passes through three steps:
 * CreateNewFileIn makes it private, GiveDataRights sets its final permissions and ReplaceEntry
 * moves it over the wanted name.
 */
#include "platform/folder_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/own_file.h"

namespace {

EntryKind KindOf(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return EntryKind::File;
  if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
  if (S_ISLNK(info.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace

bool LookAtEntry(const FolderHandle& folder, const std::string& name, EntryStatus& status, bool follow) {
  struct stat info {};
  // The kind Link can come out only when follow is false; otherwise the target is described.
  if (!StatEntry(folder, name, info, follow)) return false;
  status = {KindOf(info), HostStamp::Of(info), static_cast<uint64_t>(info.st_nlink),
            static_cast<uint32_t>(info.st_mode & 07777)};
  return true;
}

FileIdentity IdentityOfPath(const std::string& hostPath) {
  struct stat info {};
  return ::stat(hostPath.c_str(), &info) == 0 ? FileIdentity::Of(info) : FileIdentity{};
}

Handle OpenEntryForReading(const FolderHandle& folder, const std::string& name, int& error) {
  const Handle h = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (h < 0 || ::fstat(h, &info) != 0 || !S_ISREG(info.st_mode)) {
    // EISDIR stands for whatever opened but is not a regular file, a FIFO or device included.
    error = h < 0 ? errno : EISDIR;
    if (h >= 0) ::close(h);
    return kNoHandle;
  }
  // Non-blocking only for the open: a FIFO swapped in must not hang the run.
  ::fcntl(h, F_SETFL, ::fcntl(h, F_GETFL) & ~O_NONBLOCK);
  return h;
}

bool RemoveEntry(const FolderHandle& folder, const std::string& name, bool otherNames, HostStamp& after) {
  // What this removal does to the change time of a file that keeps other
  // names is read on a handle of the file itself, kept across the removal.
  const int file = otherNames ? ::openat(folder.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
  // Stays empty unless the file has other names and could be looked at after the removal.
  after = HostStamp{};
  if (::unlinkat(folder.fd(), name.c_str(), 0) != 0) {
    // The close may overwrite errno, and the caller needs the one from unlinkat.
    const int error = errno;
    if (file >= 0) ::close(file);
    errno = error;
    return false;
  }
  if (file >= 0) {
    // Must follow the unlink: losing a name lowers the link count and so moves the change time.
    struct stat info {};
    if (::fstat(file, &info) == 0) after = HostStamp::Of(info);
    ::close(file);
  }
  return true;
}

bool MakeFolderIn(const FolderHandle& folder, const std::string& name) {
  return ::mkdirat(folder.fd(), name.c_str(), 0777) == 0;
}

FolderHandle OpenFolderIn(const FolderHandle& folder, const std::string& name, bool followLink) {
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  return FolderHandle(::openat(folder.fd(), name.c_str(), flags));
}

Handle CreateNewFileIn(const FolderHandle& folder, const std::string& name) {
  // O_EXCL fails on a name that exists, so an existing file is never opened or cut here.
  const Handle h = ::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return h < 0 ? kNoHandle : h;
}

void GiveDataRights(Handle h, const EntryStatus* replaced, uint32_t newFileMode) {
  // Only the nine permission bits carry over: a replaced file with 04755 gives 0755. fchmod
  // ignores the umask, so newFileMode must already allow for it.
  const mode_t mode = static_cast<mode_t>(replaced != nullptr && replaced->kind == EntryKind::File
                                              ? replaced->permissions & 0777
                                              : newFileMode);
  if (::fchmod(h, mode) != 0) {
    // The file stays private; it is complete all the same.
  }
}

bool HostReplacesOpenFiles() { return true; }

bool ReplaceEntry(const FolderHandle& fromFolder, const std::string& from, const FolderHandle& toFolder,
                  const std::string& to) {
  // Replaces the target in one step, but fails across file systems.
  return ::renameat(fromFolder.fd(), from.c_str(), toFolder.fd(), to.c_str()) == 0;
}
