// CRC-32 (reflected, polynomial 0xEDB88320). Preset and final inversion are
// the callers'. The table is built once, on first use, and only read after.
#pragma once
#include <cstddef>
#include <cstdint>

// The table, built on the first call (thread-safe).
const uint32_t* CrcTable();
// Builds the table ahead of its first use; optional.
void BuildCrcTable();
// Folds count bytes into a register.
uint32_t Crc32Fold(uint32_t reg, const uint8_t* data, size_t count);
