// CRC-32 (reflected, polynomial 0xEDB88320). Preset and final inversion are
// the callers'. The tables are built at compile time (coding/crc_slices.h).
#pragma once
#include <cstddef>
#include <cstdint>

// The byte-at-a-time table.
const uint32_t* CrcTable();
// Nothing to do any more: kept for the callers that prepare the table.
void BuildCrcTable();
// Folds count bytes into a register: by carry-less multiplication where the
// processor has it (HasCarrylessMultiply, asked once), from sliced tables
// otherwise and for what is left below 16 bytes.
uint32_t Crc32Fold(uint32_t reg, const uint8_t* data, size_t count);

namespace crc_detail {
// The two forms Crc32Fold picks between, for the tests that hold them to
// the same registers: eight bytes per step from sliced tables, and 64 bytes
// per step by carry-less multiplication, only where HasCarrylessMultiply()
// (the sliced form in a build without it).
uint32_t FoldSliced(uint32_t reg, const uint8_t* data, size_t count);
uint32_t FoldCarryless(uint32_t reg, const uint8_t* data, size_t count);
}  // namespace crc_detail
