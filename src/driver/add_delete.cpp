#include <cerrno>
#include <cstdlib>
#include <string>

#include "archive/add_file.h"
#include "archive/archive_limits.h"
#include "archive/archive_reader.h"
#include "archive/driver_state.h"
#include "archive/file_header.h"
#include "archive/packing_ahead.h"
#include "coding/zq_format.h"
#include "archive/temp_archive.h"
#include "coding/codec_memory.h"
#include "coding/crc32.h"
#include "driver/flows.h"
#include "driver/member_progress.h"
#include "driver/worker_threads.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
#include "platform/own_file.h"
#include "select/file_list.h"
#include "select/gather.h"
#include "select/gathered_files.h"
#include "select/mask_use.h"
#include "select/options.h"

namespace {

// Writes the count of the members written over the first 4 bytes, flushes
// the archive to the disk (it must be complete there before it takes the
// name) and closes it. Every write was kept within the format's limits, so
// length and count fit their fields.
void FinishArchive() {
  const uint64_t length = FilePosition(Driver.outputHandle);
  CheckArchiveEnd(length);
  Header.originalSize = static_cast<uint32_t>(length);
  const uint32_t count = Archive.membersWritten;
  const uint8_t head[kArchiveHeaderSize] = {kMagic0, kMagic1, static_cast<uint8_t>(count & 0xFF),
                                            static_cast<uint8_t>((count >> 8) & 0xFF)};
  SeekFile(Driver.outputHandle, 0);
  if (WriteFile(Driver.outputHandle, head, sizeof head) != static_cast<long>(sizeof head))
    FatalError(ErrorCode::WriteError);
  if (!SyncFile(Driver.outputHandle)) FatalError(ErrorCode::WriteError);
  CloseFile(Driver.outputHandle);
}

// With m, only now, with the archive complete under its name, are the
// stored files deleted, each only while it is still what was stored: a file
// that changed since it was gathered is newer than its member.
void DeleteStoredFiles() {
  for (const FileEntry& entry : Files.entries) {
    if (entry.state != kStateStored) continue;
    const std::string shown = Printable(entry.name);
    if ((entry.attributes & kAttrDirectory) != 0) {
      // A folder is no file to delete; it stays, as the host would keep it.
      WriteMessage("Deleting " + shown + "\n");
      CountLine();
      NoteHostOperation("delete", HostPathOf(entry), EISDIR);
      WriteLastHostFailure();
      NoteFailure(kExitFileKept);
      continue;
    }
    // The check and the removal are one step; the line is written for a
    // file deleted or one the host refuses.
    const Removal removal = RemoveStoredFile(entry);
    const char* kept = nullptr;
    switch (removal) {
      case Removal::Changed: kept = "it changed after it was gathered"; break;
      case Removal::Link: kept = "it is a symbolic link; the file it leads to was stored"; break;
      case Removal::FolderMoved: kept = "its folder was moved or replaced after it was gathered"; break;
      case Removal::Removed:
      case Removal::Failed: break;
    }
    if (kept != nullptr) {
      WriteWarning("kept " + entry.name + ": " + kept);
      NoteFailure(kExitFileKept);
      continue;
    }
    WriteMessage("Deleting " + shown + "\n");
    CountLine();
    if (removal == Removal::Failed) {
      WriteLastHostFailure();  // the file stays; say why
      NoteFailure(kExitFileKept);
    }
  }
}

}  // namespace

void DeleteMembers() {
  PrepareMemberJob(false, false, Options.quiet);
  ResolveArchiveForChange();
  if (!LockArchiveForChange()) FatalError(ErrorCode::ArchiveNotFound);
  OpenArchive();
  Archive.existed = true;
  const uint16_t before = Archive.memberCount;
  RewriteArchive();
  WarnUnusedMasks("selects no member");
  if (Archive.memberCount == before) {  // the running count falls by each member deleted
    WriteMessage("Nothing to do!\n");
  } else if (Archive.membersWritten > 0) {
    FinishArchive();
    CopyTempToArchive();
  } else {
    if (!Options.quiet) WriteMessage("Deleting empty archive\n");
    DeleteEmptyArchive();
  }
}

void AddMembers() {
  Options.extractPath = Options.archiveName;
  ResolveArchiveForChange();
  GatherFiles();
  if (Files.archiveRefused) NoteFailure(kExitCouldNotCreate);
  if (Files.entries.empty()) FatalError(ErrorCode::NothingToAdd);
  PrepareMemberJob(false, false, Options.quiet);
  const bool keepsUnchanged = Options.freshen || Options.update;
  // Whether the archive exists is decided under its lock, so that no other
  // run can replace or remove it before this one is done.
  const bool exists = LockArchiveForChange();
  if (keepsUnchanged && !exists) FatalError(ErrorCode::ArchiveNotFound);
  Archive.existed = exists;
  if (exists) OpenArchive();
  // An archive the format cannot count is refused before anything is written.
  AddPlan plan = PlanAdd(exists);
  CheckMemberCount(plan.members);
  PlanPackingAhead(WorkerThreads(), std::move(plan.order));
  if (exists) {
    RewriteArchive();
  } else {
    if (!Options.quiet) {
      WriteMessage("Creating archive " + Printable(Options.archiveName) + "\n");
      ++Driver.screenLines;
    }
    // A new archive is written as a temporary archive too, and appears under
    // its name only complete. Nothing is packed for one that cannot be written.
    CreateTempArchive(true);
    SeekFile(Driver.outputHandle, kArchiveHeaderSize);
    Archive.membersWritten = 0;
  }
  if (!Options.freshen)
    for (FileEntry& entry : Files.entries)
      if (entry.state == kStateToAdd) AddFile(entry);
  StopPackingAhead();
  FinishArchive();
  CopyTempToArchive();
  if (Options.move) DeleteStoredFiles();
}
