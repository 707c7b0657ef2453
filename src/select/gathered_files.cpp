/*
 * Finds a gathered file again through folder handles, to open it or to remove it. Both operations
 * first clear the host's failure record, then ask FolderOf for the folder, which enters it below
 * the mask's root handle and keeps the last one in the file list. Removal then compares the
 * entry's present stamp with the packed and gathered ones, and records the change time it leaves
 * for the file's other names.
 */
#include "select/gathered_files.h"

#include <cerrno>

#include "platform/entry_place.h"
#include "platform/file_services.h"
#include "platform/folder_entries.h"
#include "platform/folder_handle.h"
#include "platform/host_name_cache.h"

namespace {

// The returned pointer may refer to lastEntered, so it holds only until a later call enters
// another folder; null means the folder could not be reached as gathered.
const FolderHandle* FolderOf(Host& host, FileList& files, const FileEntry& entry) {
  if (entry.folder >= files.folders.size()) return nullptr;  // not gathered by a walk
  const GatheredFolder& folder = files.folders[entry.folder];
  const FolderHandle& root = files.roots[folder.root];
  if (folder.relative.empty()) return &root;
  FileList::Entered& last = files.lastEntered;
  if (last.valid && last.index == entry.folder && last.identity == folder.identity) return &last.handle;
  last.valid = false;
  FolderHandle entered;
  // Arriving at the same relative path is not enough: another folder may now bear that name, so
  // the identity must match too.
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
  // Say a and b name one file: removing a records the new change time, and b passes only while it
  // shows exactly that time.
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
  int error = 0;
  const Handle h = OpenEntryForReading(*folder, entry.hostName, error);
  if (h == kNoHandle) host.failure.Note("open", HostPathOf(files, entry), error);
  return h;
}

Removal RemoveStoredFile(Host& host, FileList& files, const FileEntry& entry) {
  host.failure.Clear();
  const FolderHandle* folder = FolderOf(host, files, entry);
  if (folder == nullptr) return Removal::FolderMoved;
  EntryStatus status;
  if (!LookAtEntry(*folder, entry.hostName, status)) {
    host.failure.Note("delete", HostPathOf(files, entry), errno);
    return errno == ENOENT ? Removal::Changed : Removal::Failed;
  }
  if (status.kind == EntryKind::Link) return Removal::Link;
  const HostStamp& now = status.stamp;
  // Two separate conditions: the name must hold the file that was packed, and that file must still
  // be as gathered.
  if (!(now.identity == entry.packed) || !Unchanged(files, entry, now)) return Removal::Changed;
  // Taken before the removal, which itself alters the folder; RemovedIn gets this earlier stamp.
  const FolderStamp before = StampFolder(*folder);
  HostStamp after;
  if (!RemoveEntry(*folder, entry.hostName, status.links > 1, after)) {
    host.failure.Note("delete", HostPathOf(files, entry), errno);
    return Removal::Failed;
  }
  host.names.RemovedIn(before, *folder, entry.hostName);
  if (after.identity.known) files.changedByRemoval[{after.identity.device, after.identity.inode}] = after.changed;
  return Removal::Removed;
}
