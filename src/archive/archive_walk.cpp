#include "archive/archive_walk.h"

#include <string>

#include "archive/archive_run.h"
#include "archive/program_image.h"
#include "coding/zq_format.h"
#include "platform/file_services.h"
#include "platform/folder_entries.h"
#include "platform/own_program.h"
#include "platform/run_failure.h"

long RunArchiveBytes::ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const {
  return ReadFileAt(run_.host, run_.archiveHandle, buffer, count, offset);
}

namespace {

// A change reads the archive it locked, in the folder it holds; the other
// commands read the file the name leads to. notRegular as for
// OpenRegularFile.
Handle OpenNamedArchive(ArchiveRun& run, bool& notRegular) {
  const EntryPlace& place = run.archivePlace;
  if (!place.IsOpen()) {
    if (!FileExists(run.host, run.options.archiveName)) StopRun(ErrorCode::ArchiveNotFound);
    return OpenRegularFile(run.host, run.options.archiveName, notRegular);
  }
  EntryStatus status;
  if (!LookAtEntry(place.folder, place.name, status)) StopRun(ErrorCode::ArchiveNotFound);
  Handle h = OpenRegularFileIn(run.host, place.folder, place.name, place.hostPath, notRegular);
  if (h != kNoHandle && run.archiveIdentity.known && !(IdentityOf(h) == run.archiveIdentity)) {
    CloseFile(h);
    run.host.failure.Refuse("open", place.hostPath, "another file took its name since it was locked");
    return kNoHandle;
  }
  return h;
}

// The archive found at location is the run's from here on.
void Opened(ArchiveRun& run, const ArchiveLocation& location) {
  ArchiveState& archive = run.archive;
  run.archiveStart = location.start;
  archive.memberCount = location.memberCount;
  archive.announced = location.memberCount;
  archive.membersRead = 0;
  archive.position = location.start + kArchiveHeaderSize;
  archive.end = LengthOfOpenFile(run.archiveHandle);
  run.events.ArchiveOpened(archive.memberCount);
}

// A program holding an archive is read, never changed: its image would be
// lost, or written into the archive's place.
[[noreturn]] void RefuseProgram(ArchiveRun& run) {
  const std::string name = run.archivePlace.IsOpen() ? run.archivePlace.hostPath
                                                     : HostPath(run.host, run.options.archiveName);
  if (run.options.command == CommandKind::Sfx) {
    run.host.failure.Refuse("convert", name, "it is a self-extracting program already");
  } else {
    run.host.failure.Refuse("change", name, "it is a self-extracting program; l, t, e and x read it");
  }
  StopRun(ErrorCode::NotValidArchive);
}

void OpenAndLocate(ArchiveRun& run, bool programAllowed) {
  // A FIFO would block, a device never end: not valid. One the host will not
  // open (too many open files, no right to read) cannot be read.
  bool notRegular = false;
  run.archiveHandle = OpenNamedArchive(run, notRegular);
  if (run.archiveHandle == kNoHandle) StopRun(notRegular ? ErrorCode::NotValidArchive : ErrorCode::ReadingError);
  ArchiveLocation location;
  switch (LocateArchive(RunArchiveBytes(run), location)) {
    case HeadStatus::Ok: break;
    case HeadStatus::ReadError: StopRun(ErrorCode::ReadingError);
    case HeadStatus::NotArchive: StopRun(ErrorCode::NotValidArchive);
  }
  if (location.program != ProgramKind::None && !programAllowed) RefuseProgram(run);
  Opened(run, location);
}

}  // namespace

void OpenArchive(ArchiveRun& run) { OpenAndLocate(run, false); }

void OpenArchiveOrProgram(ArchiveRun& run) { OpenAndLocate(run, true); }

void OpenOwnArchive(ArchiveRun& run) {
  run.archiveHandle = OpenOwnProgram(run.host, run.options.archiveName);
  if (run.archiveHandle == kNoHandle) StopRun(ErrorCode::ReadingError);  // the host's reason follows
  ArchiveLocation location;
  // A failed read is no archive here either: the program was read already.
  if (LocateArchive(RunArchiveBytes(run), location) != HeadStatus::Ok || location.program == ProgramKind::None)
    StopRun(ErrorCode::NotValidArchive);
  Opened(run, location);
}

bool ReadNextHeader(ArchiveRun& run) {
  FileHeader& header = run.header;
  ArchiveState& archive = run.archive;
  archive.headerStart = archive.position;
  archive.skipLength = 0;
  if (archive.memberCount != 0) {
    // Past the members announced, what follows is not searched: it may be
    // anything another program appended.
    const bool salvage = archive.salvage && archive.membersRead < archive.announced;
    const WalkStep step = ReadWalkStep(RunArchiveBytes(run), archive.position, archive.end, salvage, header);
    archive.skipFrom = step.skippedFrom;
    archive.skipLength = step.skipped;
    archive.skippedBytes += step.skipped;
    if (step.read == MemberRead::Ok) {
      archive.headerStart = step.headerStart;
      archive.position = step.headerStart + header.headerLength;
      ++archive.membersRead;
      return true;
    }
    archive.position = archive.headerStart;
  }
  header.packedSize = 0;
  header.headerLength = 0;
  header.machineType = 0;
  return false;
}

bool EndedEarly(ArchiveRun& run) {
  const ArchiveState& archive = run.archive;
  if (archive.skippedBytes != 0) return false;
  if (!archive.salvage && archive.position < archive.end) run.events.WalkStopped(archive.position);
  return true;
}
