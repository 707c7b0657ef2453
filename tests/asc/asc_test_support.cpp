/*
 * Runs the ASC packer and unpacker over byte vectors and builds the inputs that the tests feed
 * them. Each run resets the shared streams inside the callback given to RunOnBytes, before the
 * codec starts, so limit, CRC and totals belong to that run. They stay in the global streams
 * afterwards, and a later run overwrites them. The event decoder bypasses UnpackAsc and drives the
 * shared model itself, turning a packed stream into positioned literals and matches that can be
 * looked up by input offset.
 */
#include "asc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "asc/asc.h"
#include "asc/asc_model.h"
#include "coding/arithmetic_coder.h"
#include "coding/arithmetic_decoder.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"
#include "coding/crc32.h"

// State in this model carries over from one use to the next until Reset; DecodeEvents resets it,
// which discards whatever a test had set up.
AscModel ascModel;
MatchFinder matchFinder;

void ResetAscStreams(bool unpacking, size_t size) {
  ResetStreams(streams, unpacking, false);
  // These fields are set after ResetStreams, so they hold whatever it does to them. The size is
  // narrowed to 32 bits.
  streams.sizeLimit = static_cast<uint32_t>(size);
  streams.crc = 0xFFFFFFFF;
  streams.outputTotal = 0;
  streams.inputTotal = 0;
}

uint32_t StandardCrc(const std::vector<uint8_t>& bytes) {
  return Crc32Fold(0xFFFFFFFF, bytes.data(), bytes.size()) ^ 0xFFFFFFFF;
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& input) {
  return RunOnBytes(input, [&] {
    ResetAscStreams(false, input.size());
    EXPECT_EQ(PackAsc(TestJob()), CodecResult::Ok);
  });
}

UnpackResult Unpack(const std::vector<uint8_t>& packed, uint32_t originalSize) {
  UnpackResult result{};
  result.bytes = RunOnBytes(packed, [&] {
    ResetAscStreams(true, originalSize);
    const CodecResult r = UnpackAsc(TestJob());
    result.outputTotal = streams.outputTotal;
    // Only Damaged sets this flag; other failures leave it false.
    result.overrun = r == CodecResult::Damaged;
  });
  result.crc = streams.crc ^ 0xFFFFFFFF;
  return result;
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  // A given seed yields the same bytes on each run and platform, since the standard fixes this
  // engine's output.
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

namespace {
// A file that cannot be opened gives an empty vector, which BinarySample uses to pick its second
// path.
std::vector<uint8_t> ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

// The project's own sources, in a fixed order: plain text well over the
// history size.
std::vector<uint8_t> TextSample() {
  namespace fs = std::filesystem;
  // Three steps up from tests/asc/asc_test_support.cpp lead to the project root.
  const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path() / "src";
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Directory iteration has no specified order, so without the sort the sample could differ
  // between machines.
  std::sort(files.begin(), files.end());
  std::vector<uint8_t> text;
  for (const auto& file : files) {
    std::vector<uint8_t> part = ReadWhole(file.string().c_str());
    text.insert(text.end(), part.begin(), part.end());
  }
  return text;
}

std::vector<uint8_t> BinarySample(size_t count) {
  std::vector<uint8_t> binary = ReadWhole("/usr/bin/cmake");
  if (binary.empty()) binary = ReadWhole("/proc/self/exe");
  // The skip happens only if more than count bytes remain after it. With count 100000, a file of
  // 165536 bytes keeps its start. A file shorter than count comes back whole.
  if (binary.size() > count + 65536) binary.erase(binary.begin(), binary.begin() + 65536);  // past the headers
  if (binary.size() > count) binary.resize(count);
  return binary;
}

std::vector<AscEvent> DecodeEvents(const std::vector<uint8_t>& packed) {
  std::vector<AscEvent> events;
  RunOnBytes(packed, [&] {
    // The size can be 0 because this loop stops at the End event, not at a size.
    ResetAscStreams(true, 0);
    RefillInput(streams);
    ascModel.Reset();
    ArithmeticDecoder decoder;
    StartDecoding(decoder, streams);
    uint32_t position = 0;
    for (;;) {
      AscKind kind = ascModel.DecodeKind(decoder);
      if (kind == AscKind::End) break;
      if (kind == AscKind::Literal) {
        events.push_back(Literal(position, static_cast<unsigned>(ascModel.DecodeLiteral(decoder))));
        position += 1;
      } else {
        AscMatch match{};
        // A match that fails to decode ends the list; the events before it are kept.
        if (!ascModel.DecodeMatch(decoder, match)) break;
        events.push_back(Match(position, match.distance, match.length));
        position += match.length;
      }
    }
  });
  return events;
}

// Ranges are half open: a match at 1 of length 3 answers for 1, 2 and 3. A position past the last
// event gives kind -1, which prints as "none".
AscEvent EventAt(const std::vector<AscEvent>& events, uint32_t position) {
  for (const auto& event : events) {
    uint32_t size = event.kind == 0 ? 1 : event.length;
    if (position >= event.position && position < event.position + size) return event;
  }
  return {-1, position, 0, 0, 0};
}

std::ostream& operator<<(std::ostream& out, const AscEvent& event) {
  if (event.kind == 0) return out << "literal@" << event.position << "(" << event.byte << ")";
  if (event.kind == 1) return out << "match@" << event.position << "(" << event.distance << "," << event.length << ")";
  return out << "none@" << event.position;
}
