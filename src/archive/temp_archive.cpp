#include "archive/temp_archive.h"

#include <cerrno>
#include <string>

#include "archive/add_file.h"
#include "archive/archive_limits.h"
#include "archive/archive_walk.h"
#include "archive/archive_run.h"
#include "archive/member_job.h"
#include "archive/member_selection.h"
#include "coding/zq_format.h"
#include "platform/file_lock.h"
#include "platform/file_services.h"
#include "platform/folder_entries.h"
#include "platform/own_file.h"

namespace {

// Copies the bytes from `from` up to `to` of the old archive unchanged.
void CopyRun(ArchiveRun& run, uint64_t from, uint64_t to) {
  CheckArchiveEnd(run, FilePosition(run.outputHandle) + (to - from));
  run.header.originalSize = static_cast<uint32_t>(to - from);
  CodecJob& job = run.member.OnAt(run.archiveHandle, from, run.outputHandle, run.header.originalSize);
  job.streams.skipCopyCrc = true;
  RaiseOnFailure(CopyStored(job.streams));
}

bool OnOneFileSystem(const FolderHandle& a, const FolderHandle& b) {
  const FileIdentity one = IdentityOf(a.fd());
  const FileIdentity two = IdentityOf(b.fd());
  return one.known && two.known && one.device == two.device;
}

[[noreturn]] void RefuseLinkedArchive(ArchiveRun& run) {
  run.host.failure.Refuse("change", run.archivePlace.hostPath, "it is a symbolic link; name the archive it leads to");
  StopRun(ErrorCode::CantCopyTemp);
}

// The folder switch w named: tempFileName holds it in front of the plain
// temporary name, and nothing without the switch.
std::string SwitchFolder(const OptionSet& options) {
  const std::string& name = options.tempFileName;
  const std::string plain = kTempArchiveName;
  if (name.size() >= plain.size() && name.compare(name.size() - plain.size(), plain.size(), plain) == 0)
    return name.substr(0, name.size() - plain.size());
  const size_t cut = name.find_last_of("\\:");
  return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

// Waits for the lock as the run's events say.
class RunLockWait final : public LockWait {
 public:
  explicit RunLockWait(ArchiveRun& run) : run_(run) {}
  void Waiting() override { run_.events.WaitingForLock(); }
  bool BreakRequested() override { return run_.events.BreakRequested(); }

 private:
  ArchiveRun& run_;
};

}  // namespace

void ResolveArchiveForChange(ArchiveRun& run) {
  EntryPlace& place = run.archivePlace;
  if (!ResolveEntryPlace(run.host, run.options.archiveName, place)) return;  // no folder: no archive either
  EntryStatus status;
  if (LookAtEntry(place.folder, place.name, status) && status.kind == EntryKind::Link) RefuseLinkedArchive(run);
}

bool LockArchiveForChange(ArchiveRun& run) {
  const EntryPlace& place = run.archivePlace;
  if (!place.IsOpen()) return false;
  RunLockWait wait(run);
  switch (LockForChange(place, run.lock, run.archiveIdentity, wait)) {
    case LockResult::Locked: return true;
    case LockResult::Missing: return false;
    case LockResult::Link: RefuseLinkedArchive(run);
    case LockResult::Interrupted: StopRun(ErrorCode::Interrupted);
    case LockResult::Unsupported: break;
  }
  EntryStatus status;
  return LookAtEntry(place.folder, place.name, status);
}

void CreateTempArchive(ArchiveRun& run, bool newArchive) {
  const std::string switchFolder = SwitchFolder(run.options);
  const EntryPlace& archive = run.archivePlace;
  std::string name;
  if (switchFolder.empty()) {
    // A new archive that cannot be made in its folder is reported as itself.
    if (!archive.IsOpen()) {
      run.host.failure.Note("create", archive.hostPath, archive.error);
      StopRun(newArchive ? ErrorCode::WriteError : ErrorCode::CantOpenTemp);
    }
    run.outputHandle = CreateOwnFile(run.host, archive.folder, archive.HostFolder(), run.tempArchive, name,
                                     newArchive ? archive.hostPath : std::string());
    if (run.outputHandle == kNoHandle) StopRun(newArchive ? ErrorCode::WriteError : ErrorCode::CantOpenTemp);
    return;
  }
  std::string hostFolder = HostPath(run.host, switchFolder);
  while (hostFolder.size() > 1 && hostFolder.back() == '/') hostFolder.pop_back();
  const FolderHandle folder = OpenFolderPath(hostFolder);
  if (!folder.IsOpen()) run.host.failure.Note("open", hostFolder, errno);
  run.outputHandle =
      folder.IsOpen() ? CreateOwnFile(run.host, folder, hostFolder, run.tempArchive, name) : kNoHandle;
  if (run.outputHandle == kNoHandle) StopRun(ErrorCode::CantOpenTemp);
}

void RewriteArchive(ArchiveRun& run) {
  const bool deleting = run.options.command == CommandKind::Delete;
  CodingStreams& streams = run.member.job().streams;
  streams.quiet = true;  // kept members are copied without a percentage
  CreateTempArchive(run, false);
  ArchiveState& archive = run.archive;
  const FileHeader& header = run.header;
  const uint16_t announced = archive.memberCount;
  uint32_t membersRead = 0;
  archive.membersWritten = 0;
  uint64_t copyFrom = 0;
  bool changed = false;
  while (ReadNextHeader(run)) {
    ++membersRead;
    const uint64_t next = NextMemberPosition(archive, header);
    GatheredMatch match;
    bool drop = false;
    if (deleting) {
      drop = Selected(run, header);
    } else {
      match = FindGatheredFile(run);
      drop = ReplaceMember(run, match);
    }
    if (drop) {
      if (deleting) run.changes->MemberDeleted(header.path + header.name);
      // The running count ends the walk when every member read was deleted;
      // a replaced member is written again in its place.
      if (deleting) --archive.memberCount;
      if (archive.headerStart != copyFrom) CopyRun(run, copyFrom, archive.headerStart);
      if (!deleting) {
        streams.quiet = run.options.quiet;
        AddFile(run, *match.entry);
        streams.quiet = true;
      }
      copyFrom = next;
      changed = true;
    } else {
      CountMemberWritten(run);  // copied with the run it belongs to
    }
    archive.position = next;
  }
  // Members the header announces beyond the first one that cannot be read
  // are not the reader's any more; the new count says so, and so does this.
  if (membersRead < announced)
    run.events.Warning(run.options.archiveName + " announces " + std::to_string(announced) + " members, " +
                       std::to_string(membersRead) + " could be read; the rest is not kept");
  // An unreadable tail after the last readable member is not copied.
  const uint64_t end = NextMemberPosition(archive, header);
  if (end > copyFrom) CopyRun(run, copyFrom, end);
  streams.quiet = run.options.quiet;
  // An add keeps the temporary archive even for an archive without members,
  // so a failed add never touches the old file.
  if (deleting && (archive.membersWritten == 0 || !changed)) {
    CloseFile(run.outputHandle);
    RemoveOwnFile(run.host, run.tempArchive);
    archive.existed = false;
  }
  CloseFile(run.archiveHandle);
}

void FinishArchive(ArchiveRun& run) {
  const uint64_t length = FilePosition(run.outputHandle);
  CheckArchiveEnd(run, length);
  run.header.originalSize = static_cast<uint32_t>(length);
  const uint32_t count = run.archive.membersWritten;
  const uint8_t head[kArchiveHeaderSize] = {kMagic0, kMagic1, static_cast<uint8_t>(count & 0xFF),
                                            static_cast<uint8_t>((count >> 8) & 0xFF)};
  SeekFile(run.outputHandle, 0);
  if (WriteFile(run.host, run.outputHandle, head, sizeof head) != static_cast<long>(sizeof head))
    StopRun(ErrorCode::WriteError);
  if (!SyncFile(run.host, run.outputHandle)) StopRun(ErrorCode::WriteError);
  CloseFile(run.outputHandle);
}

AddPlan PlanAdd(ArchiveRun& run, bool rewriting) {
  std::vector<uint8_t> states;
  for (const FileEntry& entry : run.gathered.entries) states.push_back(entry.state);
  AddPlan plan;
  if (rewriting) {
    // Every member the rewrite reads stays, as itself or as its file.
    const uint64_t start = run.archive.position;
    while (ReadNextHeader(run)) {
      ++plan.members;
      const uint64_t next = NextMemberPosition(run.archive, run.header);
      GatheredMatch match = FindGatheredFile(run);
      if (ReplaceMember(run, match)) {
        plan.order.push_back(match.entry);
        match.entry->state = kStateStored;
      }
      run.archive.position = next;
    }
    run.archive.position = start;
  }
  if (!run.options.freshen)
    for (FileEntry& entry : run.gathered.entries)
      if (entry.state == kStateToAdd) {
        plan.order.push_back(&entry);
        ++plan.members;
      }
  for (size_t i = 0; i < states.size(); ++i) run.gathered.entries[i].state = states[i];
  return plan;
}

void CopyTempToArchive(ArchiveRun& run) {
  const EntryPlace& archive = run.archivePlace;
  if (!OnOneFileSystem(run.tempArchive.folder, archive.folder)) {
    std::string second;
    run.changes->CopyingBack();
    run.archiveHandle = OpenOwnFile(run.host, run.tempArchive);
    run.outputHandle = CreateOwnFile(run.host, archive.folder, archive.HostFolder(), run.tempCopy, second);
    if (run.archiveHandle == kNoHandle || run.outputHandle == kNoHandle) StopRun(ErrorCode::CantCopyTemp);
    CodecJob& job = run.member.On(run.archiveHandle, run.outputHandle, run.header.originalSize);
    job.streams.skipCopyCrc = true;
    RaiseOnFailure(CopyStored(job.streams));
    if (!SyncFile(run.host, run.outputHandle)) StopRun(ErrorCode::WriteError);
    CloseFile(run.archiveHandle);
    CloseFile(run.outputHandle);
    RemoveOwnFile(run.host, run.tempArchive);
    run.tempArchive = std::move(run.tempCopy);
    run.tempCopy = OwnFile{};
    run.changes->CopiedBack();
  }
  // One rename puts the archive in place; until it succeeds the old one is intact.
  const FileIdentity placedFile = run.tempArchive.identity;
  if (!HostReplacesOpenFiles()) {
    // The old archive is let go first. Another run that locks it meanwhile
    // holds it open, and the rename then fails: it never replaces a change
    // of that run's.
    CloseFile(run.archiveHandle);
    run.lock.Release();
  }
  const PlaceResult placed = PlaceOwnFile(run.host, run.tempArchive, archive,
                                          run.archive.existed ? Placement::Replace : Placement::NewName);
  if (placed == PlaceResult::NameTaken) {
    run.events.HostReason("cannot create " + run.options.archiveName + ": another run created it meanwhile");
    StopRun(ErrorCode::CantCopyTemp);
  }
  if (placed != PlaceResult::Done) StopRun(ErrorCode::CantCopyTemp);
  run.archiveIdentity = placedFile;
}

void DeleteEmptyArchive(ArchiveRun& run) {
  const EntryPlace& archive = run.archivePlace;
  switch (RemoveEntryIfSame(run.host.names, archive.folder, archive.name, run.archiveIdentity)) {
    case RemoveResult::Removed:
    case RemoveResult::Gone: return;
    case RemoveResult::NotTheSame:
      run.host.failure.Refuse("delete", archive.hostPath, "another file took its name meanwhile");
      break;
    case RemoveResult::Failed: run.host.failure.Note("delete", archive.hostPath, errno); break;
  }
  // An archive that stays with every member is no success.
  StopRun(ErrorCode::CantCopyTemp);
}
