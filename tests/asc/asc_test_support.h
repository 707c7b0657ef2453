// Packing and unpacking bytes in memory for the ASC tests.
#pragma once
#include <cstdint>
#include <ostream>
#include <vector>

#include "asc/asc_model.h"
#include "asc/match_finder.h"
#include "support/stream_io.h"
#include "support/temp_dir.h"

// The test programs' own model and match finder.
extern AscModel ascModel;
extern MatchFinder matchFinder;

// Streams reset, CRC preset, sizeLimit = size.
void ResetAscStreams(bool unpacking, size_t size);
uint32_t StandardCrc(const std::vector<uint8_t>& bytes);

std::vector<uint8_t> Pack(const std::vector<uint8_t>& input);

struct UnpackResult {
  std::vector<uint8_t> bytes;
  uint32_t crc;  // inverted
  uint32_t outputTotal;
  bool overrun;  // the run ended as Damaged
};
UnpackResult Unpack(const std::vector<uint8_t>& packed, uint32_t originalSize);

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed);
std::vector<uint8_t> TextSample();  // a few hundred KB of real text
std::vector<uint8_t> BinarySample(size_t count);  // a chunk of a real executable

// The events of a packed stream, decoded with the model: what the packer
// chose at each position.
struct AscEvent {
  int kind;  // 0 literal, 1 match
  uint32_t position;
  unsigned byte;  // literal
  unsigned distance;  // match: distance less one
  unsigned length;
  bool operator==(const AscEvent&) const = default;
};
std::vector<AscEvent> DecodeEvents(const std::vector<uint8_t>& packed);
inline AscEvent Literal(uint32_t position, unsigned byte) { return {0, position, byte, 0, 0}; }
inline AscEvent Match(uint32_t position, unsigned distance, unsigned length) {
  return {1, position, 0, distance, length};
}
// The event that covers a position of the input.
AscEvent EventAt(const std::vector<AscEvent>& events, uint32_t position);

std::ostream& operator<<(std::ostream& out, const AscEvent& event);
