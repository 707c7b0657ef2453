#include "archive/archive_reader.h"

#include <string>

#include "archive/archive_run.h"
#include "archive/member_header.h"
#include "coding/zq_format.h"
#include "platform/file_services.h"
#include "platform/folder_entries.h"
#include "platform/run_failure.h"

HeadStatus ReadArchiveHead(const ArchiveBytes& bytes, uint64_t start, uint16_t& memberCount) {
  uint8_t head[kArchiveHeaderSize];
  const long got = bytes.ReadAt(start, head, sizeof head);
  if (got < 0) return HeadStatus::ReadError;
  if (got != static_cast<long>(sizeof head) || head[0] != kMagic0 || head[1] != kMagic1) return HeadStatus::NotArchive;
  memberCount = static_cast<uint16_t>(head[2] | (head[3] << 8));
  return HeadStatus::Ok;
}

MemberRead ReadMemberHeader(const ArchiveBytes& bytes, uint64_t at, FileHeader& out) {
  uint8_t buffer[kHeaderReadSize];
  const long got = bytes.ReadAt(at, buffer, sizeof buffer);
  if (got < 0) return MemberRead::ReadError;
  if (got == 0 || !ParseMemberHeader(buffer, static_cast<uint32_t>(got), out)) return MemberRead::Rejected;
  return MemberRead::Ok;
}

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

}  // namespace

void OpenArchive(ArchiveRun& run) {
  // A FIFO would block, a device never end: not valid. One the host will not
  // open (too many open files, no right to read) cannot be read.
  bool notRegular = false;
  run.archiveHandle = OpenNamedArchive(run, notRegular);
  if (run.archiveHandle == kNoHandle) StopRun(notRegular ? ErrorCode::NotValidArchive : ErrorCode::ReadingError);
  run.archiveStart = 0;
  switch (ReadArchiveHead(RunArchiveBytes(run), 0, run.archive.memberCount)) {
    case HeadStatus::Ok: break;
    case HeadStatus::ReadError: StopRun(ErrorCode::ReadingError);
    case HeadStatus::NotArchive: StopRun(ErrorCode::NotValidArchive);
  }
  run.archive.position = kArchiveHeaderSize;
  run.events.ArchiveOpened(run.archive.memberCount);
}

bool ReadNextHeader(ArchiveRun& run) {
  FileHeader& header = run.header;
  run.archive.headerStart = run.archive.position;
  if (run.archive.memberCount != 0 &&
      ReadMemberHeader(RunArchiveBytes(run), run.archive.headerStart, header) == MemberRead::Ok) {
    run.archive.position = run.archive.headerStart + header.headerLength;
    return true;
  }
  header.packedSize = 0;
  header.headerLength = 0;
  header.machineType = 0;
  return false;
}
