#include "coding/crc32.h"

#include "archive/file_header.h"

uint32_t crcTable[256];

void BuildCrcTable() {
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t r = v;
    for (int i = 0; i < 8; ++i) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    crcTable[v] = r;
  }
}

uint32_t Crc32Fold(uint32_t reg, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) reg = (reg >> 8) ^ crcTable[(reg ^ data[i]) & 0xFF];
  return reg;
}

void Crc32Update(const uint8_t* data, size_t count) { Header.crc = Crc32Fold(Header.crc, data, count); }
