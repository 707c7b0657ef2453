// Reaching a gathered file again where the walk found it: to open it for
// packing, and with m to remove it once its member is in place. Its folder
// is entered again by handle from the mask's folder, never through a link,
// and only while it is the folder the walk went through (same device and
// inode), so a folder renamed or swapped for a link meanwhile leads nowhere.
#pragma once
#include "platform/dos_types.h"
#include "select/file_list.h"

// Opens the entry's file for reading (a link to a file opens that file);
// kNoHandle when it cannot be, with the failure kept as the last host
// operation.
Handle OpenGatheredFile(const FileEntry& entry);

enum class Removal {
  Removed,
  Changed,      // the name holds another file, or the file changed after it was gathered
  Link,         // the name is a symbolic link: the file stored is the one it leads to
  FolderMoved,  // its folder is no longer where the walk found it
  Failed,       // the host refused; the failure is kept as the last host operation
};

// Removes the stored entry's file (m), through its folder's handle, only
// while the name still holds the very file its member was packed from,
// unchanged since it was gathered. Another name of the same file removed
// earlier in the run changes the file's link count, not the file.
Removal RemoveStoredFile(const FileEntry& entry);

// The host path of the entry's file, for messages.
std::string HostPathOf(const FileEntry& entry);

