// The sliced tables of the CRC-32 (reflected, polynomial 0xEDB88320): table
// k gives the CRC of a byte followed by k zero bytes, so eight bytes fold in
// one step of eight independent lookups instead of eight dependent ones;
// the result is the same as folding byte by byte. Table 0 is the
// byte-at-a-time table.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

using CrcSliceTables = std::array<std::array<uint32_t, 256>, 8>;

// Fills every table: at compile time for the tables the coding library
// carries, at run time for a program that makes its own.
constexpr void FillCrcSlices(CrcSliceTables& t) {
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t r = v;
    for (int i = 0; i < 8; ++i) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    t[0][v] = r;
  }
  for (size_t k = 1; k < 8; ++k)
    for (uint32_t v = 0; v < 256; ++v) t[k][v] = (t[k - 1][v] >> 8) ^ t[0][t[k - 1][v] & 0xFF];
}

// Built at compile time (coding/crc_slices.cpp), so nothing is shared that
// a thread could see half made; a program may define it itself instead,
// filled before main.
extern const CrcSliceTables kCrcSlices;
