// Packing and unpacking bytes in memory for the ASC tests.
#pragma once
#include <cstdint>
#include <vector>

#include "support/stream_io.h"
#include "support/temp_dir.h"

// Streams in quiet mode, CRC preset, Header.originalSize = size.
void ResetAscStreams(bool unpacking, size_t size);
uint32_t StandardCrc(const std::vector<uint8_t>& bytes);

std::vector<uint8_t> Pack(const std::vector<uint8_t>& input);

struct UnpackResult {
  std::vector<uint8_t> bytes;
  uint32_t crc;  // inverted
  uint32_t outputTotal;
  bool overrun;
};
UnpackResult Unpack(const std::vector<uint8_t>& packed, uint32_t originalSize);

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed);
std::vector<uint8_t> TextSample();  // a few hundred KB of real text
std::vector<uint8_t> BinarySample(size_t count);  // a chunk of a real executable
