// The listings behind HostPath's case-insensitive lookup. A folder is read
// once and its listing kept while the folder's modification time shows no
// change; the platform's own creates, renames and removals are told to the
// cache, which then amends the listing instead of reading the folder again,
// so filling a folder with n files costs n lookups, not n listings.
#pragma once
#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

#include "platform/folder_handle.h"

// The first host name in ascending byte order, among the entries of the
// host folder dir, whose upper-cased form is upperName; false when there is
// none or the folder cannot be read.
bool FindCaseVariant(const std::string& dir, const std::string& upperName, std::string& hostName);
// The same among the entries of a folder held by handle.
bool FindCaseVariantIn(const FolderHandle& folder, const std::string& upperName, std::string& hostName);

// The folder that holds a host path, as it was just before a change.
struct FolderStamp {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed {};
};
FolderStamp StampFolderOf(std::string_view hostPath);
FolderStamp StampFolder(const FolderHandle& folder);

// After a change that succeeded. A listing is amended only when it was
// current at `before`; otherwise it is read again at the next lookup.
void NoteEntryAdded(const FolderStamp& before, std::string_view hostPath);
void NoteEntryRemoved(const FolderStamp& before, std::string_view hostPath);
void NoteEntryRenamed(const FolderStamp& beforeFrom, std::string_view from, const FolderStamp& beforeTo,
                      std::string_view to);
// The same for a change of the entry `name` of a folder held by handle.
void NoteEntryAddedIn(const FolderStamp& before, const FolderHandle& folder, const std::string& name);
void NoteEntryRemovedIn(const FolderStamp& before, const FolderHandle& folder, const std::string& name);
// A rename from one name of the folder to another.
void NoteEntryRenamedIn(const FolderStamp& before, const FolderHandle& folder, const std::string& from,
                        const std::string& to);
