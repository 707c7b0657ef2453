// Where an extracted member is written. The stored path comes from outside,
// and other users may write in the folders it leads through, so the target
// is reached by handles: the extraction folder is entered once, every folder
// below it is entered (or made, mkdirat) through the handle of the one above
// and never through a symbolic link, and the member is written to a
// temporary file of the run's own in its folder, given its mode and times on
// its descriptor, and renamed to its name in that same folder only when
// complete. Nothing after the checks resolves a path string again, so
// nothing lands outside the extraction folder whatever is renamed or
// swapped meanwhile, and a failed or interrupted run leaves the file it was
// to replace as it was.
#pragma once
#include <string>
#include <string_view>

#include "platform/dos_types.h"

// The folder members are written below, a DOS name as the user gave it: ""
// is the current folder, "OUT\", "C:\TMP\" or "OUT:" (only a letter before
// ":" is a drive; any other name ending in ":" is a folder's). Links in it
// are followed, as in any path the user names; the missing part is made
// when the first member needs it. Entered folders are forgotten.
void SetExtractionFolder(std::string_view dosFolder);

enum class FolderCheck {
  Ready,       // entered: the member's entries are reached through it
  Missing,     // some folder on the way does not exist (nothing was made)
  Unsafe,      // a symbolic link on the way, or a component that is no plain name
  NotAFolder,  // an entry on the way that is no folder, or one that cannot be entered
};

// Told the DOS name of each folder made, parents first.
using FolderMade = void (*)(const std::string& dosName);

// Enters relDir below the extraction folder: stored path components ended
// by "\" ("" is the extraction folder itself). With `made`, missing folders
// are made (one that cannot be made ends the program through the I/O-error
// exit); without, nothing is made and a missing one gives Missing.
FolderCheck EnterMemberFolder(std::string_view relDir, FolderMade made);

// The entries below are those of the folder last entered (Ready).

// True when name exists there as any entry, a dangling link included.
bool EntryExists(std::string_view name);

// Makes the folder name there unless an entry of that name exists; true when
// made. A folder that cannot be made ends the program through the I/O-error
// exit, naming it by `dosName`.
bool MakeFolderEntry(std::string_view name, std::string_view dosName);

// Creates the temporary file for name there, exclusively, and makes it the
// one pending target. kNoHandle when the target is a folder or the file
// cannot be created.
Handle CreateTargetFile(std::string_view name);

// Closes h and puts the pending temporary file in the target's place in one
// step: a symbolic link there is replaced, not followed. False when that
// fails, or when the name no longer held the run's own file; the temporary
// file is then removed.
bool CommitTargetFile(Handle& h);

// Removes the pending temporary file, if any (a fatal error, Ctrl-C, the
// I/O-error exit). The handle is closed by its owner.
void AbandonTargetFile();
