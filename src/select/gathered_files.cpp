#include "select/gathered_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>

#include "platform/entry_place.h"
#include "platform/file_services.h"
#include "platform/folder_handle.h"
#include "platform/host_name_cache.h"

namespace {

// The folder last entered: a walk's files follow each other folder by
// folder, and so do their packing and their removal.
struct EnteredGathered {
  bool valid = false;
  uint32_t index = 0;
  FileIdentity identity;  // of the folder entered: the list it came from may be another
  FolderHandle handle;
};
EnteredGathered lastEntered;

// For each file this run removed a name of: the host's change time that
// removal left, which its other names then show.
std::map<std::pair<dev_t, ino_t>, struct timespec> changedByRemoval;

const FolderHandle* FolderOf(const FileEntry& entry) {
  if (entry.folder >= Files.folders.size()) return nullptr;  // not gathered by a walk
  const GatheredFolder& folder = Files.folders[entry.folder];
  const FolderHandle& root = Files.roots[folder.root];
  if (folder.relative.empty()) return &root;
  if (lastEntered.valid && lastEntered.index == entry.folder && lastEntered.identity == folder.identity)
    return &lastEntered.handle;
  lastEntered.valid = false;
  FolderHandle entered;
  if (EnterFolderBeneath(root, folder.relative, entered) != EnterResult::Entered ||
      !(IdentityOf(entered.fd()) == folder.identity))
    return nullptr;
  lastEntered = EnteredGathered{true, entry.folder, folder.identity, std::move(entered)};
  return &lastEntered.handle;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Unchanged since it was gathered, but for what removing another of its
// names did to its change time.
bool Unchanged(const FileEntry& entry, const HostStamp& now) {
  if (now == entry.gathered) return true;
  if (!now.SameData(entry.gathered)) return false;
  const auto removal = changedByRemoval.find({now.identity.device, now.identity.inode});
  return removal != changedByRemoval.end() && SameTime(removal->second, now.changed);
}

}  // namespace

std::string HostPathOf(const FileEntry& entry) {
  if (entry.folder >= Files.folders.size()) return entry.name;
  return InHostFolder(Files.folders[entry.folder].hostPath, entry.hostName);
}

Handle OpenGatheredFile(const FileEntry& entry) {
  NoteHostOperation("", "", 0);
  const FolderHandle* folder = FolderOf(entry);
  if (folder == nullptr) {
    NoteHostRefusal("open", HostPathOf(entry), "its folder was moved or replaced since it was gathered");
    return kNoHandle;
  }
  const Handle h = ::openat(folder->fd(), entry.hostName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (h < 0 || ::fstat(h, &info) != 0 || !S_ISREG(info.st_mode)) {
    NoteHostOperation("open", HostPathOf(entry), h < 0 ? errno : EISDIR);
    if (h >= 0) ::close(h);
    return kNoHandle;
  }
  // Non-blocking only for the open: a FIFO swapped in must not hang the run.
  ::fcntl(h, F_SETFL, ::fcntl(h, F_GETFL) & ~O_NONBLOCK);
  return h;
}

Removal RemoveStoredFile(const FileEntry& entry) {
  NoteHostOperation("", "", 0);
  const FolderHandle* folder = FolderOf(entry);
  if (folder == nullptr) return Removal::FolderMoved;
  struct stat info {};
  if (!StatEntry(*folder, entry.hostName, info)) {
    NoteHostOperation("delete", HostPathOf(entry), errno);
    return errno == ENOENT ? Removal::Changed : Removal::Failed;
  }
  if (S_ISLNK(info.st_mode)) return Removal::Link;
  const HostStamp now = HostStamp::Of(info);
  if (!(now.identity == entry.packed) || !Unchanged(entry, now)) return Removal::Changed;
  // The file keeps other names: what this removal does to its change time
  // is read on a handle of the file itself, kept across the removal.
  const int file = info.st_nlink > 1 ? ::openat(folder->fd(), entry.hostName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
  const FolderStamp before = StampFolder(*folder);
  if (::unlinkat(folder->fd(), entry.hostName.c_str(), 0) != 0) {
    NoteHostOperation("delete", HostPathOf(entry), errno);
    if (file >= 0) ::close(file);
    return Removal::Failed;
  }
  NoteEntryRemovedIn(before, *folder, entry.hostName);
  if (file >= 0) {
    struct stat after {};
    if (::fstat(file, &after) == 0) changedByRemoval[{after.st_dev, after.st_ino}] = after.st_ctim;
    ::close(file);
  }
  return Removal::Removed;
}
