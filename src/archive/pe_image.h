// The length of a Windows program's image (PE): a self-extracting program
// for Windows keeps its archive right after it, as an ELF one does.
#pragma once
#include <cstdint>
#include <optional>

#include "archive/archive_bytes.h"

// The end of the image as its PE headers describe it: the end of the
// headers, of the furthest section's raw data or of the symbol table with
// its strings, whichever is greatest. Empty when the bytes do not start
// with a readable PE header.
std::optional<uint32_t> PeImageLength(const ArchiveBytes& file);
