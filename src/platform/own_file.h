// Files this run creates for itself: the temporary archive and its copy on
// the archive's file system. Each is created exclusively under a fresh name,
// so no other run and no user file is ever truncated, reused or removed;
// after creation it is reached only through its record, never by looking
// its name up again.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/dos_types.h"

inline constexpr std::string_view kOwnFilePrefix = "~VARK~";

struct OwnFile {
  std::string hostPath;  // empty: no such file (never made, renamed away or removed)
  bool Exists() const { return !hostPath.empty(); }
};

// Creates a new, empty file readable and writable only by the owner, in the
// DOS folder `folder` ("" is the current folder; otherwise it ends in "\" or
// ":"), named kOwnFilePrefix and five more characters, an 8.3 name. dosName
// gets the folder and that name. kNoHandle when the file cannot be created;
// the host failure is then kept for the report under the name `standsFor`
// (the file this one is to become), or under its own name when that is empty.
Handle CreateOwnFile(std::string_view folder, OwnFile& file, std::string& dosName,
                     std::string_view standsFor = {});

// Opens the file for reading (to copy it elsewhere); kNoHandle on failure.
Handle OpenOwnFile(const OwnFile& file);

// Flushes what was written through h to the disk; false when the system
// reports a failure.
bool SyncFile(Handle h);

// How a finished own file takes a name.
enum class Placement {
  Replace,   // the name holds the old version, which the rename replaces
  NewName,   // the name must still be free: a file that appeared meanwhile stays
};
enum class PlaceResult { Done, NameTaken, Failed };
// The permissions the placed file gets.
enum class FileRights {
  Data,     // those of the file it replaces, or those of a newly created file
  Program,  // 0777 less the umask, as a new program, whatever it replaces
};

// Gives the closed file its permissions, renames it to `target` in one step
// and flushes the folder, so that after a crash the name holds the old or
// the new file, complete. On success the record is cleared.
PlaceResult PlaceOwnFile(OwnFile& file, std::string_view target, Placement placement,
                         FileRights rights = FileRights::Data);

// mode less the process's umask: the mode a newly created file gets.
mode_t LessUmask(mode_t mode);

// Removes the file if this run still owns it; clears the record.
void RemoveOwnFile(OwnFile& file);

