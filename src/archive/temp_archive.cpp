#include "archive/temp_archive.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "archive/add_file.h"
#include "archive/archive_reader.h"
#include "archive/driver_state.h"
#include "archive/file_header.h"
#include "coding/zq_format.h"
#include "archive/member_job.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/file_lock.h"
#include "platform/file_services.h"
#include "platform/own_file.h"
#include "select/member_select.h"
#include "select/options.h"

namespace {

// Copies the bytes from `from` up to `to` of the old archive unchanged.
void CopyRun(uint32_t from, uint32_t to) {
  SeekFile(Driver.archiveHandle, from);
  Header.originalSize = to - from;
  CodecJob& job = MemberJobOn(Driver.archiveHandle, Driver.outputHandle, Header.originalSize);
  job.streams.skipCopyCrc = true;
  RaiseOnFailure(CopyStored(job.streams));
}

// The folder part of a DOS name, up to and including its last "\" or ":".
std::string FolderOf(const std::string& name) {
  const size_t cut = name.find_last_of("\\:");
  return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

bool OnOneFileSystem(const FolderHandle& a, const FolderHandle& b) {
  const FileIdentity one = IdentityOf(a.fd());
  const FileIdentity two = IdentityOf(b.fd());
  return one.known && two.known && one.device == two.device;
}

[[noreturn]] void RefuseLinkedArchive() {
  NoteHostProblem("change", Driver.archivePlace.hostPath, "it is a symbolic link; name the archive it leads to");
  FatalError(ErrorCode::CantCopyTemp);
}

// The folder switch w named: tempFileName holds it in front of the plain
// temporary name, and nothing without the switch.
std::string SwitchFolder() {
  const std::string& name = Options.tempFileName;
  const std::string plain = kTempArchiveName;
  if (name.size() >= plain.size() && name.compare(name.size() - plain.size(), plain.size(), plain) == 0)
    return name.substr(0, name.size() - plain.size());
  return FolderOf(name);
}

}  // namespace

void ResolveArchiveForChange() {
  EntryPlace& place = Driver.archivePlace;
  if (!ResolveEntryPlace(Options.archiveName, place)) return;  // no folder: no archive either
  struct stat info {};
  if (StatEntry(place.folder, place.name, info) && S_ISLNK(info.st_mode)) RefuseLinkedArchive();
}

bool LockArchiveForChange() {
  const EntryPlace& place = Driver.archivePlace;
  if (!place.IsOpen()) return false;
  switch (LockForChange(place, Options.archiveName, Driver.archiveIdentity)) {
    case LockResult::Locked: return true;
    case LockResult::Missing: return false;
    case LockResult::Link: RefuseLinkedArchive();
    case LockResult::Interrupted: FatalError(ErrorCode::Interrupted);
    case LockResult::Unsupported: break;
  }
  struct stat info {};
  return StatEntry(place.folder, place.name, info);
}

void CreateTempArchive(bool newArchive) {
  const std::string switchFolder = SwitchFolder();
  const EntryPlace& archive = Driver.archivePlace;
  std::string name;
  if (switchFolder.empty()) {
    // A new archive that cannot be made in its folder is reported as itself.
    if (!archive.IsOpen()) {
      NoteHostOperation("create", archive.hostPath, archive.error);
      FatalError(newArchive ? ErrorCode::WriteError : ErrorCode::CantOpenTemp);
    }
    Driver.outputHandle = CreateOwnFile(archive.folder, archive.HostFolder(), Driver.tempArchive, name,
                                        newArchive ? archive.hostPath : std::string());
    if (Driver.outputHandle == kNoHandle)
      FatalError(newArchive ? ErrorCode::WriteError : ErrorCode::CantOpenTemp);
    Options.tempFileName = FolderOf(Options.archiveName) + name;
    return;
  }
  std::string hostFolder = HostPath(switchFolder);
  while (hostFolder.size() > 1 && hostFolder.back() == '/') hostFolder.pop_back();
  const FolderHandle folder = OpenFolderPath(hostFolder);
  if (!folder.IsOpen()) NoteHostOperation("open", hostFolder, errno);
  Driver.outputHandle = folder.IsOpen() ? CreateOwnFile(folder, hostFolder, Driver.tempArchive, name) : kNoHandle;
  if (Driver.outputHandle == kNoHandle) FatalError(ErrorCode::CantOpenTemp);
  Options.tempFileName = switchFolder + name;
}

void RewriteArchive() {
  const bool deleting = Options.command == CommandKind::Delete;
  CodingStreams& streams = MemberJob().streams;
  streams.quiet = true;  // kept members are copied without a percentage
  CreateTempArchive(false);
  uint32_t copyFrom = 0;
  bool changed = false;
  while (ReadNextHeader()) {
    const uint32_t next = NextMemberPosition();
    GatheredMatch match;
    bool drop = false;
    if (deleting) {
      drop = MemberSelected(Header.path, Header.name);
    } else {
      match = FindGatheredFile();
      drop = ReplaceMember(match);
    }
    if (drop) {
      if (deleting) {
        if (!Options.quiet) WriteMessage("Deleting " + Printable(Header.path + Header.name) + "\n");
        CountLine();
      }
      --Archive.memberCount;
      if (Archive.headerStart != copyFrom) CopyRun(copyFrom, Archive.headerStart);
      if (!deleting) {
        streams.quiet = Options.quiet;
        AddFile(*match.entry);
        streams.quiet = true;
      }
      copyFrom = next;
      changed = true;
    }
    SeekFile(Driver.archiveHandle, next);
  }
  // An unreadable tail after the last readable member is not copied.
  const uint32_t end = NextMemberPosition();
  if (end > copyFrom) CopyRun(copyFrom, end);
  streams.quiet = Options.quiet;
  // An add keeps the temporary archive even for an archive without members,
  // so a failed add never touches the old file.
  if (deleting && (Archive.memberCount == 0 || !changed)) {
    CloseFile(Driver.outputHandle);
    RemoveOwnFile(Driver.tempArchive);
    Archive.existed = false;
  }
  CloseFile(Driver.archiveHandle);
}

std::vector<FileEntry*> FilesToAddInOrder(bool rewriting) {
  std::vector<uint8_t> states;
  for (const FileEntry& entry : Files.entries) states.push_back(entry.state);
  std::vector<FileEntry*> order;
  if (rewriting) {
    const uint32_t start = FilePosition(Driver.archiveHandle);
    while (ReadNextHeader()) {
      const uint32_t next = NextMemberPosition();
      GatheredMatch match = FindGatheredFile();
      if (ReplaceMember(match)) {
        order.push_back(match.entry);
        match.entry->state = kStateStored;
      }
      SeekFile(Driver.archiveHandle, next);
    }
    SeekFile(Driver.archiveHandle, start);
  }
  if (!Options.freshen)
    for (FileEntry& entry : Files.entries)
      if (entry.state == kStateToAdd) order.push_back(&entry);
  for (size_t i = 0; i < states.size(); ++i) Files.entries[i].state = states[i];
  return order;
}

void CopyTempToArchive() {
  const EntryPlace& archive = Driver.archivePlace;
  if (!OnOneFileSystem(Driver.tempArchive.folder, archive.folder)) {
    std::string second;
    WriteMessage("Copying TMP to ZQ");
    RememberProgressPosition();
    Driver.archiveHandle = OpenOwnFile(Driver.tempArchive);
    Driver.outputHandle = CreateOwnFile(archive.folder, archive.HostFolder(), Driver.tempCopy, second);
    if (Driver.archiveHandle == kNoHandle || Driver.outputHandle == kNoHandle) FatalError(ErrorCode::CantCopyTemp);
    CodecJob& job = MemberJobOn(Driver.archiveHandle, Driver.outputHandle, Header.originalSize);
    job.streams.skipCopyCrc = true;
    RaiseOnFailure(CopyStored(job.streams));
    if (!SyncFile(Driver.outputHandle)) FatalError(ErrorCode::WriteError);
    CloseFile(Driver.archiveHandle);
    CloseFile(Driver.outputHandle);
    RemoveOwnFile(Driver.tempArchive);
    Driver.tempArchive = std::move(Driver.tempCopy);
    Driver.tempCopy = OwnFile{};
    Options.tempFileName = FolderOf(Options.archiveName) + second;
    MoveToProgressPosition();
    WriteMessage("Done\n");
    CountLine();
  }
  // One rename puts the archive in place; until it succeeds the old one is intact.
  const FileIdentity placedFile = Driver.tempArchive.identity;
  const PlaceResult placed =
      PlaceOwnFile(Driver.tempArchive, archive, Archive.existed ? Placement::Replace : Placement::NewName);
  if (placed == PlaceResult::NameTaken) {
    WriteHostReason("cannot create " + Options.archiveName + ": another run created it meanwhile");
    FatalError(ErrorCode::CantCopyTemp);
  }
  if (placed != PlaceResult::Done) FatalError(ErrorCode::CantCopyTemp);
  Driver.archiveIdentity = placedFile;
}

void DeleteEmptyArchive() {
  const EntryPlace& archive = Driver.archivePlace;
  switch (RemoveEntryIfSame(archive.folder, archive.name, Driver.archiveIdentity)) {
    case RemoveResult::Removed:
    case RemoveResult::Gone: return;
    case RemoveResult::NotTheSame:
      NoteHostProblem("delete", archive.hostPath, "another file took its name meanwhile");
      break;
    case RemoveResult::Failed: NoteHostOperation("delete", archive.hostPath, errno); break;
  }
  // An archive that stays with every member is no success.
  FatalError(ErrorCode::CantCopyTemp);
}
