#include "select/gathered_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/entry_place.h"
#include "platform/file_services.h"
#include "platform/folder_handle.h"
#include "platform/host_name_cache.h"

namespace {

const FolderHandle* FolderOf(Host& host, FileList& files, const FileEntry& entry) {
  if (entry.folder >= files.folders.size()) return nullptr;  // not gathered by a walk
  const GatheredFolder& folder = files.folders[entry.folder];
  const FolderHandle& root = files.roots[folder.root];
  if (folder.relative.empty()) return &root;
  FileList::Entered& last = files.lastEntered;
  if (last.valid && last.index == entry.folder && last.identity == folder.identity) return &last.handle;
  last.valid = false;
  FolderHandle entered;
  if (EnterFolderBeneath(host.walk, root, folder.relative, entered) != EnterResult::Entered ||
      !(IdentityOf(entered.fd()) == folder.identity))
    return nullptr;
  last = FileList::Entered{true, entry.folder, folder.identity, std::move(entered)};
  return &last.handle;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Unchanged since it was gathered, but for what removing another of its
// names did to its change time.
bool Unchanged(const FileList& files, const FileEntry& entry, const HostStamp& now) {
  if (now == entry.gathered) return true;
  if (!now.SameData(entry.gathered)) return false;
  const auto removal = files.changedByRemoval.find({now.identity.device, now.identity.inode});
  return removal != files.changedByRemoval.end() && SameTime(removal->second, now.changed);
}

}  // namespace

std::string HostPathOf(const FileList& files, const FileEntry& entry) {
  if (entry.folder >= files.folders.size()) return entry.name;
  return InHostFolder(files.folders[entry.folder].hostPath, entry.hostName);
}

Handle OpenGatheredFile(Host& host, FileList& files, const FileEntry& entry) {
  host.failure.Clear();
  const FolderHandle* folder = FolderOf(host, files, entry);
  if (folder == nullptr) {
    host.failure.Refuse("open", HostPathOf(files, entry), "its folder was moved or replaced since it was gathered");
    return kNoHandle;
  }
  const Handle h = ::openat(folder->fd(), entry.hostName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (h < 0 || ::fstat(h, &info) != 0 || !S_ISREG(info.st_mode)) {
    host.failure.Note("open", HostPathOf(files, entry), h < 0 ? errno : EISDIR);
    if (h >= 0) ::close(h);
    return kNoHandle;
  }
  // Non-blocking only for the open: a FIFO swapped in must not hang the run.
  ::fcntl(h, F_SETFL, ::fcntl(h, F_GETFL) & ~O_NONBLOCK);
  return h;
}

Removal RemoveStoredFile(Host& host, FileList& files, const FileEntry& entry) {
  host.failure.Clear();
  const FolderHandle* folder = FolderOf(host, files, entry);
  if (folder == nullptr) return Removal::FolderMoved;
  struct stat info {};
  if (!StatEntry(*folder, entry.hostName, info)) {
    host.failure.Note("delete", HostPathOf(files, entry), errno);
    return errno == ENOENT ? Removal::Changed : Removal::Failed;
  }
  if (S_ISLNK(info.st_mode)) return Removal::Link;
  const HostStamp now = HostStamp::Of(info);
  if (!(now.identity == entry.packed) || !Unchanged(files, entry, now)) return Removal::Changed;
  // The file keeps other names: what this removal does to its change time
  // is read on a handle of the file itself, kept across the removal.
  const int file = info.st_nlink > 1 ? ::openat(folder->fd(), entry.hostName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
  const FolderStamp before = StampFolder(*folder);
  if (::unlinkat(folder->fd(), entry.hostName.c_str(), 0) != 0) {
    host.failure.Note("delete", HostPathOf(files, entry), errno);
    if (file >= 0) ::close(file);
    return Removal::Failed;
  }
  host.names.RemovedIn(before, *folder, entry.hostName);
  if (file >= 0) {
    struct stat after {};
    if (::fstat(file, &after) == 0) files.changedByRemoval[{after.st_dev, after.st_ino}] = after.st_ctim;
    ::close(file);
  }
  return Removal::Removed;
}
