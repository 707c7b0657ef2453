// The HSC unpacker on an arbitrary raw stream in memory, with an output limit.
#include "fuzz_target.h"
#include "hsc/hsc.h"
#include "raw_unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunRawUnpacker(data, size, UnpackHsc);
  return 0;
}
