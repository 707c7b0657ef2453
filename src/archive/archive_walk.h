// A run's walk of its archive: opening it (a plain archive, or for reading
// also one inside a self-extracting program), and reading header after
// header, on past damage with salvage. The step itself is the one every
// reader takes (archive_reader.h).
#pragma once
#include <cstdint>

#include "archive/archive_bytes.h"
#include "archive/archive_reader.h"
#include "archive/file_header.h"

struct ArchiveRun;

// The run's archive, the handle read at offsets on the run's own thread with
// its failures kept for the report.
class RunArchiveBytes final : public ArchiveBytes {
 public:
  explicit RunArchiveBytes(ArchiveRun& run) : run_(run) {}
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const override;

 private:
  ArchiveRun& run_;
};

// Opens the archive the options name as run.archiveHandle (for a change,
// the archive locked in the folder held) and reads its header into
// run.archive; stops the run with ArchiveNotFound, NotValidArchive or
// ReadingError. A self-extracting program is not changed (nor converted
// again): NotValidArchive, with the reason. Tells ArchiveOpened.
void OpenArchive(ArchiveRun& run);
// The same for reading (l, t, e, x): a self-extracting program is read as
// the archive behind its image.
void OpenArchiveOrProgram(ArchiveRun& run);
// Opens the running program's own file as run.archiveHandle, sets the
// options' archive name to its name, finds the archive behind the image and
// reads its header; stops the run with ReadingError when the program cannot
// be opened, NotValidArchive when the archive is not there. Tells
// ArchiveOpened.
void OpenOwnArchive(ArchiveRun& run);

// Reads the header at the walk's position into run.header; false at the end,
// at a header it does not accept, or when run.archive.memberCount is 0.
// With run.archive.salvage, while fewer members were read than announced, a
// damaged header is searched past; the region skipped is left in
// run.archive.skipFrom and skipLength (also after false), for the flow to
// tell as DamageSkipped in the order of its lines. After false,
// headerLength and packedSize are 0 and run.archive.position is where the
// walk stopped.
bool ReadNextHeader(ArchiveRun& run);

// After a walk that read fewer members than its archive announces: whether
// that is the early end the command reports. Not when salvage skipped
// damage, which it has told region by region. Tells WalkStopped where the
// walk stopped, unless salvage was on or it stopped at the end of the file.
bool EndedEarly(ArchiveRun& run);

// Where the member after the current one starts.
inline uint64_t NextMemberPosition(const ArchiveState& archive, const FileHeader& header) {
  return NextMemberPosition(archive.headerStart, header);
}
