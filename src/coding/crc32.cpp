#include "coding/crc32.h"

#include <array>

namespace {

struct Table {
  std::array<uint32_t, 256> entries;
  Table() {
    for (uint32_t v = 0; v < 256; ++v) {
      uint32_t r = v;
      for (int i = 0; i < 8; ++i) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
      entries[v] = r;
    }
  }
};

}  // namespace

const uint32_t* CrcTable() {
  static const Table table;
  return table.entries.data();
}

void BuildCrcTable() { CrcTable(); }

uint32_t Crc32Fold(uint32_t reg, const uint8_t* data, size_t count) {
  const uint32_t* table = CrcTable();
  for (size_t i = 0; i < count; ++i) reg = (reg >> 8) ^ table[(reg ^ data[i]) & 0xFF];
  return reg;
}
