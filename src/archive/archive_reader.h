// Reading an archive: its 4-byte header and one member header at a time,
// from wherever its bytes come from and from wherever in them it begins (an
// archive may stand behind a program's image). The program's runs, the
// self-extractor and the library all read through these, and walk on past
// damage (salvage) through the same step.
#pragma once
#include <cstdint>

#include "archive/archive_bytes.h"
#include "archive/file_header.h"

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

// One step of a walk: the member header at `at`. With salvage, a header that
// fails the checks, or whose member ends past `end` (the end of the bytes),
// is damage: the step searches on for the next sound member and says which
// bytes it skipped (skipped bytes from skippedFrom; none when it found the
// header at `at`, and up to `end` when it found none).
struct WalkStep {
  MemberRead read = MemberRead::Rejected;
  uint64_t headerStart = 0;  // of the member read
  uint64_t skippedFrom = 0;
  uint64_t skipped = 0;
};
WalkStep ReadWalkStep(const ArchiveBytes& bytes, uint64_t at, uint64_t end, bool salvage, FileHeader& out);
