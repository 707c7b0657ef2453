// Reading an archive: its 4-byte header and one member header at a time,
// from wherever its bytes come from and from wherever in them it begins (an
// archive may stand behind a program's image). The program's runs, the
// self-extractor and the library all read through these; a walk that stops
// at a header that fails its checks is where a search for the next sound
// header would start.
#pragma once
#include <cstdint>

#include "archive/archive_bytes.h"
#include "archive/file_header.h"

struct ArchiveRun;

enum class HeadStatus : uint8_t { Ok, ReadError, NotArchive };
// The archive header at `start`: the magic "ZQ" and the member count. A file
// of 2 or 3 bytes that starts with the magic has no count: not an archive.
HeadStatus ReadArchiveHead(const ArchiveBytes& bytes, uint64_t start, uint16_t& memberCount);

enum class MemberRead : uint8_t { Ok, ReadError, Rejected };
// The member header at `at` into out; Rejected at the end of the bytes and
// for a header the format does not accept (member_header.h).
MemberRead ReadMemberHeader(const ArchiveBytes& bytes, uint64_t at, FileHeader& out);

// Where the member after one whose header starts at headerStart starts.
// Positions are 64-bit, so a walk only ever moves forward: a packed size
// that the signed size test lets through ("negative", a damaged header)
// leads past the end, where the walk stops, never back to an earlier header.
inline uint64_t NextMemberPosition(uint64_t headerStart, const FileHeader& header) {
  return headerStart + header.headerLength + header.packedSize;
}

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
// ReadingError. Tells ArchiveOpened.
void OpenArchive(ArchiveRun& run);

// Reads the header at the walk's position into run.header; false at the end,
// at a header it does not accept, or when run.archive.memberCount is 0.
// After false, headerLength and packedSize are 0.
bool ReadNextHeader(ArchiveRun& run);

// Where the member after the current one starts.
inline uint64_t NextMemberPosition(const ArchiveState& archive, const FileHeader& header) {
  return NextMemberPosition(archive.headerStart, header);
}
