/*
 * Reads the archive header and member headers by offset, keeping a failed read apart from bytes
 * that do not qualify. A walk step tries the header at its own position first; only with salvage
 * does it also require the member to fit and search onward when it does not.
 */
#include "archive/archive_reader.h"

#include "archive/member_header.h"
#include "archive/member_search.h"
#include "coding/zq_format.h"

HeadStatus ReadArchiveHead(const ArchiveBytes& bytes, uint64_t start, uint16_t& memberCount) {
  uint8_t head[kArchiveHeaderSize];
  const long got = bytes.ReadAt(start, head, sizeof head);
  if (got < 0) return HeadStatus::ReadError;
  if (got != static_cast<long>(sizeof head) || head[0] != kMagic0 || head[1] != kMagic1) return HeadStatus::NotArchive;
  // Low byte first: the bytes 2C 01 give 300.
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

WalkStep ReadWalkStep(const ArchiveBytes& bytes, uint64_t at, uint64_t end, bool salvage, FileHeader& out) {
  WalkStep step;
  step.headerStart = at;
  step.read = ReadMemberHeader(bytes, at, out);
  if (step.read == MemberRead::ReadError || !salvage) return step;
  if (step.read == MemberRead::Ok && MemberInside(at, out, end)) return step;
  if (at >= end) {  // the end of the bytes: nothing is damaged
    step.read = MemberRead::Rejected;
    return step;
  }
  uint64_t found = 0;
  // Starts one byte on, since the member at this position has already failed. Damage at 100 with a
  // find at 130 reports 30 bytes skipped; with no find and an end of 180, the remaining 80 count.
  switch (FindMemberHeader(bytes, at + 1, end, found, out)) {
    case SearchResult::ReadError: step.read = MemberRead::ReadError; return step;
    case SearchResult::NotFound:
      step.read = MemberRead::Rejected;
      found = end;
      break;
    case SearchResult::Found:
      step.read = MemberRead::Ok;
      step.headerStart = found;
      break;
  }
  step.skippedFrom = at;
  step.skipped = found - at;
  return step;
}
