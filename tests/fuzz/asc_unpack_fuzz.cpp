// The ASC unpacker on an arbitrary raw stream in memory, with an output limit.
#include "asc/asc.h"
#include "fuzz_target.h"
#include "raw_unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunRawUnpacker(data, size, UnpackAsc);
  return 0;
}
