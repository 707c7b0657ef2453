// Runs one raw unpacker over the fuzz input as a member's packed bytes, in
// test mode (nothing is written) with an output limit.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "archive/file_header.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"
#include "coding/crc32.h"
#include "driver/driver_state.h"
#include "memory_file.h"
#include "support/test_hooks.h"

// Enough for several windows of output, small enough to stay fast.
inline constexpr uint32_t kUnpackLimit = 100000;

inline void RunRawUnpacker(const uint8_t* data, size_t size, void (*unpack)()) {
  static const bool tableBuilt = (BuildCrcTable(), true);
  (void)tableBuilt;
  MemoryFile file(data, size);
  Driver.inputHandle = file.handle();
  ResetStreams(true, true, true);
  Header.originalSize = kUnpackLimit;
  Header.crc = 0xFFFFFFFF;
  streams.outputTotal = 0;
  MarkHeap();
  unpack();
  Driver.inputHandle = kNoHandle;
  if (streams.outputTotal > kUnpackLimit) std::abort();
}
