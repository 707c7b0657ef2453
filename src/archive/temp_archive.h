// Writing an archive through the run's own temporary archive, and putting
// the finished temporary archive under the archive's name.
#pragma once
#include <cstdint>
#include <vector>

#include "select/file_list.h"

// Finds the archive's folder and its name there once, for a change (a, f, u
// and d): every later step of the change goes through them. An archive name
// that is a symbolic link is refused with error 9 (the change would land in
// the file it leads to, wherever that lies); the reason goes to standard
// error.
void ResolveArchiveForChange();

// Keeps other runs from changing the archive until this run ends: takes the
// lock on the archive file, waiting while another run holds it. True when
// the archive exists. Nothing is locked when it does not; a new archive takes
// its name only if no other run has given it one meanwhile (see
// CopyTempToArchive).
bool LockArchiveForChange();

// Creates the run's temporary archive, exclusively and under a fresh name, as
// Driver.outputHandle, and puts that name in Options.tempFileName: in the
// folder of switch w, else in the archive's own folder (as held). Fatal error 10 when
// it cannot be made; for a new archive in its own folder, error 4, as for an
// archive that cannot be written.
void CreateTempArchive(bool newArchive);

// Copies kept members of the open archive into the temporary archive in
// runs, drops deleted (d) or replaced (a, f, u) members and lets AddFile
// store a replacing file in its place; Archive.membersWritten counts what
// the temporary archive holds. On return the archive is closed and either
// the temporary archive is open as Driver.outputHandle at its end, or (d
// only) it was given up, because no member is left or nothing was dropped,
// and Archive.existed cleared.
void RewriteArchive();

// Puts the closed and flushed temporary archive, whose length is in
// Header.originalSize, under the archive's name: one rename on the archive's
// file system, after a copy there when the temporary archive lies on another;
// Driver.archiveIdentity is then the new archive's.
// With Archive.existed the rename replaces the old archive, which stays
// untouched until then; otherwise the name must still be free, and a name
// another run took meanwhile ends the run with error 9 and changes nothing.
void CopyTempToArchive();

// What an add (a, f, u) will write: the gathered files it packs, in the
// order it packs them (the replacing files in the order of their members in
// the open archive, when `rewriting`, then the other files in gathered
// order), and the number of members the archive then holds. The archive
// stays where it was, the files' states as they were.
struct AddPlan {
  std::vector<FileEntry*> order;
  uint64_t members = 0;
};
AddPlan PlanAdd(bool rewriting);

// Removes the archive left without members (d), if its name still holds it;
// error 9 when it cannot be removed.
void DeleteEmptyArchive();
