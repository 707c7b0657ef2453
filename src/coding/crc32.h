// CRC-32 (reflected, polynomial 0xEDB88320). Preset and final inversion are
// the callers'. The tables are built at compile time.
#pragma once
#include <cstddef>
#include <cstdint>

// The byte-at-a-time table.
const uint32_t* CrcTable();
// Nothing to do any more: kept for the callers that prepare the table.
void BuildCrcTable();
// Folds count bytes into a register.
uint32_t Crc32Fold(uint32_t reg, const uint8_t* data, size_t count);
