// Both packers on arbitrary bytes: each packed stream must unpack to the
// same size and CRC, and a trial over the whole input must count exactly
// the bytes that packing wrote.
#include <cstdlib>

#include "archive/file_header.h"
#include "asc/asc.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"
#include "coding/crc32.h"
#include "driver/driver_state.h"
#include "fuzz_target.h"
#include "hsc/hsc.h"
#include "memory_file.h"
#include "platform/file_services.h"

namespace {

struct Method {
  void (*pack)();
  uint32_t (*trial)(uint16_t);
  void (*unpack)();
};

void RoundTrip(const MemoryFile& input, size_t size, const Method& method) {
  const MemoryFile packed(nullptr, 0);
  Driver.inputHandle = input.handle();
  Driver.outputHandle = packed.handle();
  SeekFile(input.handle(), 0);
  ResetStreams(false, false, true);
  Header.originalSize = static_cast<uint32_t>(size);
  MarkHeap();
  method.pack();
  const uint32_t packedSize = streams.outputTotal;
  const uint32_t crc = Header.crc;

  if (size <= 24576) {
    SeekFile(input.handle(), 0);
    ResetStreams(false, false, true);
    if (method.trial(24576) != packedSize) std::abort();
  }

  Driver.inputHandle = packed.handle();
  SeekFile(packed.handle(), 0);
  ResetStreams(true, true, true);
  Header.crc = 0xFFFFFFFF;
  streams.outputTotal = 0;
  MarkHeap();
  method.unpack();
  if (streams.outputOverrun || streams.outputTotal != size || Header.crc != crc) std::abort();
  Driver.inputHandle = Driver.outputHandle = kNoHandle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tableBuilt = (BuildCrcTable(), true);
  (void)tableBuilt;
  const MemoryFile input(data, size);
  RoundTrip(input, size, {PackAsc, TrialPackAsc, UnpackAsc});
  RoundTrip(input, size, {PackHsc, TrialHsc, UnpackHsc});
  return 0;
}
