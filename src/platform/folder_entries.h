// The entries of a folder held by handle: what one is (its kind and stamp,
// in the platform's own terms), and the operations the run makes on them,
// each reaching the entry through the folder's handle and never through a
// link.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dos_types.h"
#include "platform/file_identity.h"
#include "platform/folder_handle.h"

enum class EntryKind : uint8_t { File, Folder, Link, Other };

struct EntryStatus {
  EntryKind kind = EntryKind::Other;
  HostStamp stamp;
  uint64_t links = 1;  // the names the file has
  uint32_t permissions = 0;  // the POSIX permission bits; 0 on a host without them
};

// The entry `name` of the folder as it is, a link not followed (or, with
// `follow`, what a link leads to); false (errno kept) when there is none.
bool LookAtEntry(const FolderHandle& folder, const std::string& name, EntryStatus& status, bool follow = false);

// The file a host path leads to, links followed; unknown when there is none.
FileIdentity IdentityOfPath(const std::string& hostPath);

// Opens the entry `name` of the folder for reading, a link followed, and
// only when it is a regular file; never blocks on a FIFO swapped in.
// kNoHandle with `error` (errno, or EISDIR for anything but a regular file).
Handle OpenEntryForReading(const FolderHandle& folder, const std::string& name, int& error);

// Removes the entry `name` of the folder (never what a link leads to);
// false leaves errno. When the file keeps other names (`otherNames`),
// `after` gets its stamp as the removal left it (unknown when it cannot
// be read).
bool RemoveEntry(const FolderHandle& folder, const std::string& name, bool otherNames, HostStamp& after);

// Makes the folder `name` (0777 less the umask); false leaves errno (EEXIST
// when the name is taken).
bool MakeFolderIn(const FolderHandle& folder, const std::string& name);
// Opens the folder `name`; with `followLink` false, never through a link.
// A handle that did not open keeps why.
FolderHandle OpenFolderIn(const FolderHandle& folder, const std::string& name, bool followLink);
// Creates the file `name` exclusively, readable and writable by the owner
// only, never through a link; kNoHandle leaves errno (EEXIST when taken).
Handle CreateNewFileIn(const FolderHandle& folder, const std::string& name);
// Gives a new data file its rights: the permission bits of the regular file
// it is to replace (`replaced`), or `newFileMode` (0666 less the umask, as
// the caller asked it once).
void GiveDataRights(Handle h, const EntryStatus* replaced, uint32_t newFileMode);
// Whether a rename may replace a file that the run holds open (POSIX);
// Windows refuses it, so a run there closes the file it replaces first.
bool HostReplacesOpenFiles();

// Renames `from` to `to` in one step, replacing what `to` holds (a link
// itself, never what it leads to); false leaves errno.
bool ReplaceEntry(const FolderHandle& fromFolder, const std::string& from, const FolderHandle& toFolder,
                  const std::string& to);
