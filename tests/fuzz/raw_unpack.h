// Runs one raw unpacker over the fuzz input as a member's packed bytes,
// from memory, in test mode (nothing is written), with an output limit.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "coding/codec_job.h"

// Enough for several windows of output, small enough to stay fast.
inline constexpr uint32_t kUnpackLimit = 100000;

inline void RunRawUnpacker(const uint8_t* data, size_t size, CodecResult (*unpack)(CodecJob&)) {
  static CodecJob* const job = new CodecJob;  // holds its arena: made once
  MemorySource source(data, size);
  std::vector<uint8_t> unused;
  MemorySink sink(unused, 0);  // test mode writes nothing; a write would fail
  ResetStreams(job->streams, true, true);
  job->streams.quiet = true;
  job->Begin(source, sink, kUnpackLimit);
  const CodecResult result = unpack(*job);
  if (result != CodecResult::Ok && result != CodecResult::Damaged) std::abort();
  if (job->streams.outputTotal > kUnpackLimit) std::abort();
}
