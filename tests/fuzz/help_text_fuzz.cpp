// The usage-text unpacker on arbitrary packed bytes: it must stop inside
// both buffers whatever it is given. The output buffers are exactly as large
// as promised, so the address checker sees any byte beyond them.
#include <cstdlib>
#include <vector>

#include "driver/help_screen.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The help screen's own buffer, and a small one that truncates.
  for (size_t capacity : {size_t{32768}, size_t{37}}) {
    const std::vector<uint8_t> packed(data, data + size);  // exact size too
    std::vector<uint8_t> out(capacity);
    const size_t produced = UnpackHelpText(packed.data(), packed.size(), out.data(), out.size());
    if (produced > capacity) std::abort();
  }
  return 0;
}
