// Writing an archive through the run's own temporary archive, and putting
// the finished temporary archive under the archive's name.
#pragma once
#include <cstdint>
#include <vector>

#include "select/file_list.h"

struct ArchiveRun;

// Finds the archive's folder and its name there once, for a change (a, f, u
// and d): every later step of the change goes through them. An archive name
// that is a symbolic link is refused with CantCopyTemp (the change would
// land in the file it leads to, wherever that lies), the reason kept.
void ResolveArchiveForChange(ArchiveRun& run);

// Keeps other runs from changing the archive until this run ends: takes the
// lock on the archive file, waiting while another run holds it. True when
// the archive exists. Nothing is locked when it does not; a new archive takes
// its name only if no other run has given it one meanwhile (see
// CopyTempToArchive).
bool LockArchiveForChange(ArchiveRun& run);

// Creates the run's temporary archive, exclusively and under a fresh name, as
// run.outputHandle: in the folder of switch w, else in the archive's own
// folder (as held). CantOpenTemp when it cannot be made; for a new archive in
// its own folder, WriteError, as for an archive that cannot be written.
void CreateTempArchive(ArchiveRun& run, bool newArchive);

// Copies kept members of the open archive into the temporary archive in
// runs, drops deleted (d) or replaced (a, f, u) members and lets AddFile
// store a replacing file in its place; run.archive.membersWritten counts what
// the temporary archive holds. On return the archive is closed and either
// the temporary archive is open as run.outputHandle at its end, or (d
// only) it was given up, because no member is left or nothing was dropped,
// and run.archive.existed cleared.
void RewriteArchive(ArchiveRun& run);

// Writes the count of the members written over the first 4 bytes of the
// temporary archive, flushes it to the disk (it must be complete there
// before it takes the name) and closes it; its length goes to
// run.header.originalSize. Every write was kept within the format's
// limits, so length and count fit their fields.
void FinishArchive(ArchiveRun& run);

// Puts the closed and flushed temporary archive, whose length is in
// run.header.originalSize, under the archive's name: one rename on the
// archive's file system, after a copy there when the temporary archive lies
// on another; run.archiveIdentity is then the new archive's.
// With run.archive.existed the rename replaces the old archive, which stays
// untouched until then; otherwise the name must still be free, and a name
// another run took meanwhile stops the run with CantCopyTemp and changes
// nothing.
void CopyTempToArchive(ArchiveRun& run);

// What an add (a, f, u) will write: the gathered files it packs, in the
// order it packs them (the replacing files in the order of their members in
// the open archive, when `rewriting`, then the other files in gathered
// order), and the number of members the archive then holds. The walk stays
// where it was, the files' states as they were.
struct AddPlan {
  std::vector<FileEntry*> order;
  uint64_t members = 0;
};
AddPlan PlanAdd(ArchiveRun& run, bool rewriting);

// Removes the archive left without members (d), if its name still holds it;
// CantCopyTemp when it cannot be removed.
void DeleteEmptyArchive(ArchiveRun& run);
