// What an entry of a folder held by handle is, as the layers above the
// platform ask it: its kind and its stamp, in the platform's own terms.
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
