// Packing and unpacking HSC streams on bytes in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hsc/context_store.h"

// The test program's own model.
extern HscModel hscModel;

std::vector<uint8_t> PackBytes(const std::vector<uint8_t>& input);

struct Unpacked {
  std::vector<uint8_t> bytes;
  uint32_t crc = 0;  // final (inverted) CRC-32 of what came out
  bool overrun = false;
};
Unpacked UnpackBytes(const std::vector<uint8_t>& packed, uint32_t originalSize);

// The standard CRC-32 of bytes, computed independently of the streams.
uint32_t ReferenceCrc(const std::vector<uint8_t>& bytes);

// Deterministic text-like and binary-like test inputs.
std::vector<uint8_t> PseudoRandomBytes(size_t size, uint32_t seed, unsigned alphabet);
std::vector<uint8_t> WordSoup(size_t size, uint32_t seed);
