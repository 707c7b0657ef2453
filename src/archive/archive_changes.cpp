#include "archive/archive_changes.h"

#include <cerrno>
#include <memory>
#include <string>

#include "archive/add_file.h"
#include "archive/archive_limits.h"
#include "archive/archive_walk.h"
#include "archive/member_selection.h"
#include "archive/packing_ahead.h"
#include "archive/temp_archive.h"
#include "coding/zq_format.h"
#include "platform/file_services.h"
#include "select/gather.h"
#include "select/gathered_files.h"

namespace {

// With m, only now, with the archive complete under its name, are the
// stored files deleted, each only while it is still what was stored: a file
// that changed since it was gathered is newer than its member.
void DeleteStoredFiles(ArchiveRun& run) {
  for (const FileEntry& entry : run.gathered.entries) {
    if (entry.state != kStateStored) continue;
    if ((entry.attributes & kAttrDirectory) != 0) {
      // A folder is no file to delete; it stays, as the host would keep it.
      run.changes->StoredFileDeleting(entry.name);
      run.host.failure.Note("delete", HostPathOf(run.gathered, entry), EISDIR);
      run.changes->StoredFileNotDeleted(run.host.failure.Take());
      continue;
    }
    // The check and the removal are one step; the line is told for a file
    // deleted or one the host refuses.
    const Removal removal = RemoveStoredFile(run.host, run.gathered, entry);
    const char* kept = nullptr;
    switch (removal) {
      case Removal::Changed: kept = "it changed after it was gathered"; break;
      case Removal::Link: kept = "it is a symbolic link; the file it leads to was stored"; break;
      case Removal::FolderMoved: kept = "its folder was moved or replaced after it was gathered"; break;
      case Removal::Removed:
      case Removal::Failed: break;
    }
    if (kept != nullptr) {
      run.changes->StoredFileKept(entry.name, kept);
      continue;
    }
    run.changes->StoredFileDeleting(entry.name);
    if (removal == Removal::Failed) run.changes->StoredFileNotDeleted(run.host.failure.Take());  // the file stays; say why
  }
}

// The gathering, with what it skipped and the masks that found nothing told.
void Gather(ArchiveRun& run) {
  const WalkCounts skipped = GatherFiles(run.host, run.options, run.masks, run.gathered, *run.changes);
  if (skipped.skipped != 0) run.events.LeftOut(LeftOut::SkippedEntry, skipped.skipped);
  if (skipped.insideSkipped != 0) run.events.LeftOut(LeftOut::FileInSkippedFolder, skipped.insideSkipped);
  if (skipped.unmeant != 0) run.events.UnmeantEntries(skipped.unmeant);
  TellUnusedMasks(run);
}

void Add(ArchiveRun& run) {
  ResolveArchiveForChange(run);
  Gather(run);
  if (run.gathered.entries.empty()) StopRun(ErrorCode::NothingToAdd);
  PrepareMemberJob(run, false, false);
  const OptionSet& options = run.options;
  const bool keepsUnchanged = options.freshen || options.update;
  // Whether the archive exists is decided under its lock, so that no other
  // run can replace or remove it before this one is done.
  const bool exists = LockArchiveForChange(run);
  if (keepsUnchanged && !exists) StopRun(ErrorCode::ArchiveNotFound);
  run.archive.existed = exists;
  if (exists) OpenArchive(run);
  // An archive the format cannot count is refused before anything is written.
  AddPlan plan = PlanAdd(run, exists);
  CheckMemberCount(run, plan.members);
  run.packingAhead = std::make_unique<PackingAhead>(run, run.threads, std::move(plan.order));
  if (exists) {
    RewriteArchive(run);
  } else {
    run.changes->CreatingArchive();
    // A new archive is written as a temporary archive too, and appears under
    // its name only complete. Nothing is packed for one that cannot be written.
    CreateTempArchive(run, true);
    SeekFile(run.outputHandle, kArchiveHeaderSize);
    run.archive.membersWritten = 0;
  }
  if (!options.freshen)
    for (FileEntry& entry : run.gathered.entries)
      if (entry.state == kStateToAdd) AddFile(run, entry);
  run.packingAhead->Stop();
  FinishArchive(run);
  CopyTempToArchive(run);
  if (options.move) DeleteStoredFiles(run);
}

void Delete(ArchiveRun& run) {
  PrepareMemberJob(run, false, false);
  ResolveArchiveForChange(run);
  if (!LockArchiveForChange(run)) StopRun(ErrorCode::ArchiveNotFound);
  OpenArchive(run);
  run.archive.existed = true;
  const uint16_t before = run.archive.memberCount;
  RewriteArchive(run);
  TellUnusedMasks(run);
  if (run.archive.memberCount == before) {  // the running count falls by each member deleted
    run.changes->NothingToDo();
  } else if (run.archive.membersWritten > 0) {
    FinishArchive(run);
    CopyTempToArchive(run);
  } else {
    run.changes->DeletingEmptyArchive();
    DeleteEmptyArchive(run);
  }
}

}  // namespace

RunOutcome AddToArchive(ArchiveRun& run) {
  return Guarded(run, [&] { Add(run); });
}

RunOutcome DeleteFromArchive(ArchiveRun& run) {
  return Guarded(run, [&] { Delete(run); });
}
