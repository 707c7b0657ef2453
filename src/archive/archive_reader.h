// Reading an archive: its 4-byte header and one member header at a time
// into the current Header.
#pragma once
#include <cstdint>

#include "archive/file_header.h"

// Opens Options.archiveName as Driver.archiveHandle and reads the archive
// header; fatal errors 5 and 6. Writes the archive line unless quiet.
void OpenArchive();

// Reads the header at the current position into Header; false at the end,
// at a header it does not accept, or when Archive.memberCount is 0. After
// false, headerLength and packedSize are 0.
bool ReadNextHeader();

// Where the member after the current one starts. A packed size that would
// carry the position past 4 GiB (a damaged header: the signed size test
// lets "negative" sizes through) ends the walk there; wrapping round would
// lead back to an earlier header and walk the archive for ever.
inline uint32_t NextMemberPosition() {
  const uint64_t next = uint64_t{Archive.headerStart} + Header.headerLength + Header.packedSize;
  return next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
}
