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

constexpr MethodRow kMethods[] = {
    {kTypeCpy, "CPY", 'C', CopyMember, CopyMember, nullptr},
    {kTypeAsc, "ASC", 'A', PackAsc, UnpackAsc, TrialPackAsc},
    {kTypeHsc, "HSC", 'H', PackHsc, UnpackHsc, TrialHsc},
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
