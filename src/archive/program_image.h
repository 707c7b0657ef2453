// Finding an archive inside a self-extracting program: it starts right after
// the program's image, whose length the program's own headers give. Each
// kind of program has its rule; the self-extractor finds its own archive by
// the same rules as the readers find the archive in a program they are
// given, so what one writes the other reads.
#pragma once
#include <cstdint>
#include <optional>

#include "archive/archive_bytes.h"
#include "archive/archive_reader.h"

// The end of the image as its ELF headers describe it: the end of the
// section header table or of the furthest segment, whichever is greater.
// Empty when the bytes do not start with a readable ELF header.
std::optional<uint32_t> ElfImageLength(const ArchiveBytes& file);

// A DOS executable ("MZ"): the word at offset 4 counts 512-byte pages, the
// word at offset 2 the bytes in the last one (0: a full page). Empty without
// the "MZ" or with no pages.
std::optional<uint32_t> DosImageLength(const ArchiveBytes& file);

// A Windows executable (a "PE" image behind its DOS stub): the end of the
// furthest section's raw data. Empty when the bytes hold no readable PE
// headers.
std::optional<uint32_t> WindowsImageLength(const ArchiveBytes& file);

enum class ProgramKind : uint8_t { None, Dos, Linux, Windows };

struct ArchiveLocation {
  uint64_t start = 0;  // where the archive header is
  ProgramKind program = ProgramKind::None;  // None: the file is the archive
  uint16_t memberCount = 0;
};

// The archive in file: at its start, or behind the image of a program of one
// of the kinds above whose rule points at an archive header. NotArchive when
// no rule does.
HeadStatus LocateArchive(const ArchiveBytes& file, ArchiveLocation& location);
