#include "archive/member_search.h"

#include <algorithm>
#include <vector>

#include "archive/member_header.h"
#include "archive/methods.h"
#include "coding/byte_order.h"
#include "coding/zq_format.h"

namespace {

// Bytes searched per read; each block is read with the header length after
// it, so that a header starting near its end is seen whole.
constexpr size_t kSearchBlock = size_t{1} << 20;

}  // namespace

SearchResult FindMemberHeader(const ArchiveBytes& bytes, uint64_t from, uint64_t end, uint64_t& at,
                              FileHeader& out) {
  std::vector<uint8_t> block(kSearchBlock + kHeaderReadSize);
  for (uint64_t base = from; base < end; base += kSearchBlock) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(block.size(), end - base));
    const long got = bytes.ReadAt(base, block.data(), wanted);
    if (got < 0) return SearchResult::ReadError;
    const size_t held = static_cast<size_t>(got);
    const size_t positions = std::min(held, kSearchBlock);
    for (size_t i = 0; i < positions; ++i) {
      const uint8_t* p = block.data() + i;
      const size_t available = held - i;
      // What rules out almost every position, before the header is parsed:
      // a known type, the sizes in order and the data before the end.
      if (available < kMinHeaderBytes || FindMethod(p[0]) == nullptr) continue;
      const uint32_t packed = LoadLittle32(p + 1);
      if (static_cast<int32_t>(packed) > static_cast<int32_t>(LoadLittle32(p + 5))) continue;
      const uint64_t position = base + i;
      if (position + kMinHeaderBytes + packed > end) continue;
      if (!ParseMemberHeader(p, static_cast<uint32_t>(std::min<size_t>(available, kHeaderReadSize)), out)) continue;
      if (!MemberInside(position, out, end)) continue;
      at = position;
      return SearchResult::Found;
    }
    if (held < wanted) break;  // the bytes ended before end
  }
  return SearchResult::NotFound;
}
