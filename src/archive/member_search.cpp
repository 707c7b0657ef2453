#include "archive/member_search.h"

#include <algorithm>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/member_header.h"
#include "archive/methods.h"
#include "coding/byte_order.h"
#include "coding/zq_format.h"

namespace {

// Bytes searched per read; each block is read with the header length after
// it, so that a header starting near its end is seen whole.
constexpr size_t kSearchBlock = size_t{1} << 20;

}  // namespace

namespace {

// The type bytes the method table knows, looked up per position without
// walking the table.
struct KnownTypes {
  bool known[256] = {};
  KnownTypes() {
    for (int type = 0; type < 256; ++type) known[type] = FindMethod(static_cast<uint8_t>(type)) != nullptr;
  }
};

// Whether what follows a member found at `at` confirms it: the end of the
// bytes, or a header that passes the checks. Packed data are often noise,
// and noise passes the checks of one header now and then; two in a row, one
// where the other says, it hardly ever does.
bool FollowedBySound(const ArchiveBytes& bytes, uint64_t at, const FileHeader& header, uint64_t end,
                     bool& readError) {
  const uint64_t next = at + header.headerLength + header.packedSize;
  if (next == end) return true;
  FileHeader after;
  const MemberRead read = ReadMemberHeader(bytes, next, after);
  readError = read == MemberRead::ReadError;
  return read == MemberRead::Ok;
}

}  // namespace

SearchResult FindMemberHeader(const ArchiveBytes& bytes, uint64_t from, uint64_t end, uint64_t& at,
                              FileHeader& out) {
  static const KnownTypes types;
  std::vector<uint8_t> block(kSearchBlock + kHeaderReadSize);
  // The first header that passes alone, while a confirmed one is looked for
  // within its member: one there means the first was noise in packed data;
  // none, that the member after it is damaged too.
  bool anyFound = false;
  uint64_t firstAt = 0;
  uint64_t firstEnd = 0;
  FileHeader first;
  FileHeader candidate;
  for (uint64_t base = from; base < end && !(anyFound && base >= firstEnd); base += kSearchBlock) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(block.size(), end - base));
    const long got = bytes.ReadAt(base, block.data(), wanted);
    if (got < 0) return SearchResult::ReadError;
    const size_t held = static_cast<size_t>(got);
    const size_t positions = std::min(held, kSearchBlock);
    for (size_t i = 0; i < positions; ++i) {
      const uint8_t* p = block.data() + i;
      // What rules out almost every position, before the header is parsed:
      // a known type, the sizes in order and the data before the end.
      if (!types.known[p[0]]) continue;
      const size_t available = held - i;
      if (available < kMinHeaderBytes) continue;
      const uint32_t packed = LoadLittle32(p + 1);
      if (static_cast<int32_t>(packed) > static_cast<int32_t>(LoadLittle32(p + 5))) continue;
      const uint64_t position = base + i;
      if (anyFound && position >= firstEnd) break;
      if (position + kMinHeaderBytes + packed > end) continue;
      if (!ParseMemberHeader(p, static_cast<uint32_t>(std::min<size_t>(available, kHeaderReadSize)), candidate))
        continue;
      if (!MemberInside(position, candidate, end)) continue;
      bool readError = false;
      if (FollowedBySound(bytes, position, candidate, end, readError)) {
        at = position;
        out = std::move(candidate);
        return SearchResult::Found;
      }
      if (readError) return SearchResult::ReadError;
      if (!anyFound) {
        anyFound = true;
        firstAt = position;
        firstEnd = NextMemberPosition(position, candidate);
        first = candidate;
      }
    }
    if (held < wanted) break;  // the bytes ended before end
  }
  if (!anyFound) return SearchResult::NotFound;
  at = firstAt;
  out = std::move(first);
  return SearchResult::Found;
}
