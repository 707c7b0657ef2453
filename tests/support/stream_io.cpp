/*
 * Lends the shared job a source and sink for the length of one call.
 */
#include "support/stream_io.h"

std::vector<uint8_t> RunOnBytes(const std::vector<uint8_t>& input, const std::function<void()>& body) {
  std::vector<uint8_t> out;
  MemorySource source(input.data(), input.size());
  MemorySink sink(out);
  CodingStreams& s = TestJob().streams;
  s.source = &source;
  s.sink = &sink;
  body();
  // Both point at locals of this call, so the job must not keep them.
  s.source = nullptr;
  s.sink = nullptr;
  return out;
}
