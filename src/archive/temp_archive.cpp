#include "archive/temp_archive.h"

#include <string>

#include "archive/add_file.h"
#include "archive/archive_reader.h"
#include "archive/driver_state.h"
#include "archive/file_header.h"
#include "archive/format.h"
#include "archive/member_job.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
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

}  // namespace

void RewriteArchive() {
  const bool deleting = Options.command == CommandKind::Delete;
  CodingStreams& streams = MemberJob().streams;
  streams.quiet = true;  // kept members are copied without a percentage
  // Creating the temporary archive truncates it: it must not be the archive.
  if (SameFile(Options.tempFileName, Options.archiveName)) FatalError(ErrorCode::CantOpenTemp);
  Driver.outputHandle = CreateFile(Options.tempFileName);
  if (Driver.outputHandle == kNoHandle) FatalError(ErrorCode::CantOpenTemp);
  Driver.tempCreated = true;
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
        if (!Options.quiet) WriteMessage("Deleting " + Header.path + Header.name + "\n");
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
    DeleteFile(Options.tempFileName);
    Driver.tempCreated = false;
    Archive.existed = false;
  }
  CloseFile(Driver.archiveHandle);
}

void CopyTempToArchive() {
  if (!SameDrive(Options.tempFileName, Options.archiveName)) {
    const std::string& archive = Options.archiveName;
    size_t cut = archive.find_last_of("\\:");
    std::string second = (cut == std::string::npos ? std::string() : archive.substr(0, cut + 1)) + kTempArchiveName;
    if (SameFile(second, Options.archiveName)) FatalError(ErrorCode::CantCopyTemp);
    Options.extractPath = second;
    WriteMessage("Copying TMP to ZQ");
    RememberProgressPosition();
    Driver.archiveHandle = OpenForReading(Options.tempFileName);
    Driver.outputHandle = CreateFile(second);
    Driver.deleteOnError = true;
    if (Driver.archiveHandle == kNoHandle || Driver.outputHandle == kNoHandle) FatalError(ErrorCode::CantCopyTemp);
    CodecJob& job = MemberJobOn(Driver.archiveHandle, Driver.outputHandle, Header.originalSize);
    job.streams.skipCopyCrc = true;
    RaiseOnFailure(CopyStored(job.streams));
    CloseFile(Driver.archiveHandle);
    CloseFile(Driver.outputHandle);
    DeleteFile(Options.tempFileName);
    Options.tempFileName = second;
    MoveToProgressPosition();
    WriteMessage("Done\n");
    CountLine();
  }
  uint8_t attributes = 0;
  const bool hadAttributes = GetAttributes(Options.archiveName, attributes);
  CopyPermissions(Options.archiveName, Options.tempFileName);
  // One rename replaces the old archive; until it succeeds the old one is intact.
  if (!RenameFile(Options.tempFileName, Options.archiveName)) FatalError(ErrorCode::CantCopyTemp);
  Driver.tempCreated = false;
  Driver.deleteOnError = false;
  if (hadAttributes) SetAttributes(Options.archiveName, attributes);
}
