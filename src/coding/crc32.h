// CRC-32 (reflected, polynomial 0xEDB88320). Preset and final inversion are
// the callers'; the register is Header.crc.
#pragma once
#include <cstddef>
#include <cstdint>

extern uint32_t crcTable[256];
void BuildCrcTable();
// Folds count bytes into Header.crc.
void Crc32Update(const uint8_t* data, size_t count);
// The same on a register of the caller's.
uint32_t Crc32Fold(uint32_t reg, const uint8_t* data, size_t count);
