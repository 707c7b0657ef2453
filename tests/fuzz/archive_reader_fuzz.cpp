// The library's archive reader over an archive in memory: open it, list
// every member and test each one (unpack, check length and CRC). Whatever
// the bytes, every call must come back with a result.
#include <cstdlib>
#include <span>

#include "fuzz_target.h"
#include "vark/vark.h"

namespace {

// Unpacking stops at a member's original size; one that claims gigabytes
// would keep a test busy for minutes, which a fuzzer cannot wait for.
constexpr uint32_t kTestedSizeLimit = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vark::Archive archive;
  const vark::Result opened = vark::Archive::FromMemory(std::span<const uint8_t>(data, size), archive);
  if (!opened && archive.members().empty()) return 0;
  for (const vark::Member& member : archive.members()) {
    if (member.originalSize > kTestedSizeLimit) continue;
    const vark::Result tested = archive.Test(member);
    if (!tested && tested.message().empty()) std::abort();  // a failure always says what failed
    // A member whose packed data run past the end can never test good.
    const bool hasData = member.type == static_cast<uint8_t>(vark::Method::Cpy) ||
                         member.type == static_cast<uint8_t>(vark::Method::Asc) ||
                         member.type == static_cast<uint8_t>(vark::Method::Hsc);
    if (tested && hasData && member.dataOffset + member.packedSize > size) std::abort();
  }
  return 0;
}
