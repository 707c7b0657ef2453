#include "archive/methods.h"

#include "asc/asc.h"
#include "coding/zq_format.h"
#include "hsc/hsc.h"

namespace {

// A stored copy checksums what it copies; a fallback copy after a packing
// run sets skipCopyCrc itself and calls CopyStored directly.
CodecResult CopyMember(CodecJob& job) {
  job.streams.skipCopyCrc = false;
  return CopyStored(job.streams);
}

// A build that only unpacks (VARK_UNPACK_ONLY, the self-extractor's) has no
// packing entries, so the packers' code stays out of its image.
template <auto entry>
constexpr decltype(entry) Packing() {
#if defined(VARK_UNPACK_ONLY)
  return nullptr;
#else
  return entry;
#endif
}

constexpr MethodRow kMethods[] = {
    {kTypeCpy, "CPY", 'C', CopyMember, CopyMember, nullptr},
    {kTypeAsc, "ASC", 'A', Packing<PackAsc>(), UnpackAsc, Packing<TrialPackAsc>()},
    {kTypeHsc, "HSC", 'H', Packing<PackHsc>(), UnpackHsc, Packing<TrialHsc>()},
    {kTypeDirectory, "DIR", 'D', nullptr, nullptr, nullptr},
    {kTypeSpecial, "SPC", 'S', nullptr, nullptr, nullptr},
};

}  // namespace

const MethodRow* FindMethod(uint8_t type) {
  for (const MethodRow& row : kMethods)
    if (row.type == type) return &row;
  return nullptr;
}

const char* MethodName(uint8_t type) {
  const MethodRow* row = FindMethod(type);
  return row != nullptr ? row->name : "???";
}

char MethodLetter(uint8_t type) {
  const MethodRow* row = FindMethod(type);
  return row != nullptr ? row->letter : 'U';
}
