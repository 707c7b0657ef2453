#include "coding/crc32.h"

#include <array>

#include "coding/byte_order.h"

namespace {

// Table k gives the CRC of a byte followed by k zero bytes, so eight bytes
// fold in one step of eight independent lookups instead of eight dependent
// ones; the result is the same as folding byte by byte. Built at compile
// time, so nothing is shared that a thread could see half made.
using SliceTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr SliceTables MakeSlices() {
  SliceTables t{};
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t r = v;
    for (int i = 0; i < 8; ++i) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    t[0][v] = r;
  }
  for (size_t k = 1; k < 8; ++k)
    for (uint32_t v = 0; v < 256; ++v) t[k][v] = (t[k - 1][v] >> 8) ^ t[0][t[k - 1][v] & 0xFF];
  return t;
}

constexpr SliceTables kSlices = MakeSlices();

}  // namespace

const uint32_t* CrcTable() { return kSlices[0].data(); }

void BuildCrcTable() {}

uint32_t Crc32Fold(uint32_t reg, const uint8_t* data, size_t count) {
  const auto& t = kSlices;
  for (; count >= 8; count -= 8, data += 8) {
    const uint32_t a = reg ^ LoadLittle32(data);
    const uint32_t b = LoadLittle32(data + 4);
    reg = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
          t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; count > 0; --count) reg = (reg >> 8) ^ t[0][(reg ^ *data++) & 0xFF];
  return reg;
}
