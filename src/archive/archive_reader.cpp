#include "archive/archive_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "archive/driver_state.h"
#include "archive/member_header.h"
#include "coding/zq_format.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
#include "select/options.h"

namespace {

bool Reject() {
  Header.packedSize = 0;
  Header.headerLength = 0;
  Header.machineType = 0;
  return false;
}

// A change reads the archive it locked, in the folder it holds; the other
// commands read the file the name leads to. notRegular as for
// OpenRegularFile.
Handle OpenNamedArchive(bool& notRegular) {
  const EntryPlace& place = Driver.archivePlace;
  if (!place.IsOpen()) {
    if (!FileExists(Options.archiveName)) FatalError(ErrorCode::ArchiveNotFound);
    return OpenRegularFile(Options.archiveName, notRegular);
  }
  struct stat info {};
  if (!StatEntry(place.folder, place.name, info)) FatalError(ErrorCode::ArchiveNotFound);
  const Handle h = OpenRegularFileIn(place.folder, place.name, place.hostPath, notRegular);
  if (h != kNoHandle && Driver.archiveIdentity.known && !(IdentityOf(h) == Driver.archiveIdentity)) {
    ::close(h);
    NoteHostRefusal("open", place.hostPath, "another file took its name since it was locked");
    return kNoHandle;
  }
  return h;
}

}  // namespace

void OpenArchive() {
  // A FIFO would block, a device never end: not valid. One the host will not
  // open (too many open files, no right to read) cannot be read.
  bool notRegular = false;
  Driver.archiveHandle = OpenNamedArchive(notRegular);
  if (Driver.archiveHandle == kNoHandle) FatalError(notRegular ? ErrorCode::NotValidArchive : ErrorCode::ReadingError);
  uint8_t head[kArchiveHeaderSize];
  // A file of 2 or 3 bytes that starts with the magic has no count: not an archive.
  const long got = ReadFile(Driver.archiveHandle, head, sizeof head);
  if (got < 0) FatalError(ErrorCode::ReadingError);
  if (got != static_cast<long>(sizeof head) || head[0] != kMagic0 || head[1] != kMagic1)
    FatalError(ErrorCode::NotValidArchive);
  Archive.memberCount = static_cast<uint16_t>(head[2] | (head[3] << 8));
  if (!Options.quiet) {
    WriteMessage("Archive: " + Printable(Options.archiveName) + " (" + std::to_string(Archive.memberCount) + " files)\n\n");
    Driver.screenLines = static_cast<uint16_t>(Driver.screenLines + 2);
  }
}

bool ReadNextHeader() {
  Archive.headerStart = FilePosition(Driver.archiveHandle);
  if (Archive.memberCount == 0) return Reject();
  uint8_t buffer[kHeaderReadSize];
  long got = ReadFile(Driver.archiveHandle, buffer, sizeof buffer);
  if (got <= 0 || !ParseMemberHeader(buffer, static_cast<uint32_t>(got), Header)) return Reject();
  SeekFile(Driver.archiveHandle, Archive.headerStart + Header.headerLength);
  return true;
}
