// Both packers on arbitrary bytes, from memory to memory: each packed stream
// must unpack to exactly the input, and a trial over the whole input must
// count exactly the bytes that packing wrote.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "asc/asc.h"
#include "coding/codec_job.h"
#include "fuzz_target.h"
#include "hsc/hsc.h"

namespace {

// The trial is compared only for inputs up to this length, where it can see the whole input.
constexpr uint16_t kTrialBudget = 24576;

struct Method {
  CodecResult (*pack)(CodecJob&);
  CodecResult (*trial)(CodecJob&, uint16_t);
  CodecResult (*unpack)(CodecJob&);
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// Packing, trial and unpacking share one job, so each pass resets the streams and calls Begin with
// its own source and sink before it runs.
void RoundTrip(CodecJob& job, const uint8_t* data, size_t size, const Method& method) {
  const uint32_t length = static_cast<uint32_t>(size);
  std::vector<uint8_t> packed;
  {
    MemorySource source(data, size);
    MemorySink sink(packed);
    ResetStreams(job.streams, false, false);
    job.streams.quiet = true;
    job.Begin(source, sink, length);
    Check(method.pack(job) == CodecResult::Ok);
    Check(job.streams.outputTotal == packed.size());
  }
  // Copied now because the later passes reuse the same streams; unpacking must arrive at this
  // value again.
  const uint32_t crc = job.streams.crc;

  // A longer input would be cut at the budget, and its count could not match the full stream:
  // 24576 bytes are compared, 24577 are not.
  if (size <= kTrialBudget) {
    MemorySource source(data, size);
    std::vector<uint8_t> unused;
    MemorySink sink(unused, 0);
    ResetStreams(job.streams, false, false);
    job.streams.quiet = true;
    job.Begin(source, sink, length);
    Check(method.trial(job, kTrialBudget) == CodecResult::Ok);
    Check(job.streams.outputTotal == packed.size());
  }

  std::vector<uint8_t> unpacked;
  MemorySource source(packed.data(), packed.size());
  MemorySink sink(unpacked);
  ResetStreams(job.streams, true, false);
  job.streams.quiet = true;
  // The length given for unpacking is that of the original data, not of the packed stream.
  job.Begin(source, sink, length);
  Check(method.unpack(job) == CodecResult::Ok);
  Check(job.streams.crc == crc);
  // The size is compared first, so std::equal never reads beyond the input.
  Check(unpacked.size() == size && std::equal(unpacked.begin(), unpacked.end(), data));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CodecJob* const job = new CodecJob;
  RoundTrip(*job, data, size, {PackAsc, TrialPackAsc, UnpackAsc});
  RoundTrip(*job, data, size, {PackHsc, TrialHsc, UnpackHsc});
  return 0;
}
