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

// Where the member after the current one starts. Positions are 64-bit, so
// the walk only ever moves forward: a packed size that the signed size test
// lets through ("negative", a damaged header) leads past the end, where the
// walk stops, never back to an earlier header.
inline uint64_t NextMemberPosition() { return Archive.headerStart + Header.headerLength + Header.packedSize; }
