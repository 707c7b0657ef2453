// The search behind a damaged member for the next one that can be read:
// salvage (switch k, and the library's open option). It looks at every
// position in turn, reading the bytes in blocks that grow from 4 KiB to
// 1 MiB, so its time is linear in the bytes searched (plus at most a few KiB
// per search) and it makes no system call per position.
#pragma once
#include <cstdint>

#include "archive/archive_bytes.h"
#include "archive/file_header.h"

enum class SearchResult : uint8_t { Found, NotFound, ReadError };

// The first position in [from, end) where a member header passes every
// check of the reader (member_header.h) and the member's packed data end at
// or before end. A member is confirmed by what follows it: the end, or
// another header that passes the checks. An unconfirmed first one gives way
// to a confirmed one inside its own member (it was noise in packed data,
// which passes the checks of one header now and then, and its packed size
// would leap over sound members); without one there it stands (the member
// after it is damaged too). Its place in at, its header in out.
SearchResult FindMemberHeader(const ArchiveBytes& bytes, uint64_t from, uint64_t end, uint64_t& at,
                              FileHeader& out);

// Whether the member whose header starts at headerStart ends at or before end.
inline bool MemberInside(uint64_t headerStart, const FileHeader& header, uint64_t end) {
  return headerStart + header.headerLength + header.packedSize <= end;
}
