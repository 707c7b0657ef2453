#include "archive/member_search.h"

#include <algorithm>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/member_header.h"
#include "archive/methods.h"
#include "coding/byte_order.h"
#include "coding/zq_format.h"

namespace {

// Bytes searched by the first read, doubled read by read up to the largest:
// the next member usually starts soon after the damage, and a walk may
// search past many damaged members (at most one per member it announces),
// each for what it needs. Each block is read with a header's length after
// it, so that a header starting near its end is seen whole.
constexpr size_t kFirstBlock = size_t{4} << 10;
constexpr size_t kLargestBlock = size_t{1} << 20;

// The type bytes the method table knows, looked up per position without
// walking the table.
struct KnownTypes {
  bool known[256] = {};
  KnownTypes() {
    for (int type = 0; type < 256; ++type) known[type] = FindMethod(static_cast<uint8_t>(type)) != nullptr;
  }
};

// The bytes of one read of the search: from base, held of them.
struct Block {
  std::vector<uint8_t> bytes;
  uint64_t base = 0;
  size_t held = 0;
};

// Whether what follows a member found at `at` confirms it: the end of the
// bytes, or a header that passes the checks. Packed data are often noise,
// and noise passes the checks of one header now and then; two in a row, one
// where the other says, it hardly ever does. The next header is parsed from
// the block when all the reader would read of it is there.
bool FollowedBySound(const ArchiveBytes& bytes, const Block& block, uint64_t at, const FileHeader& header,
                     uint64_t end, bool& readError) {
  const uint64_t next = NextMemberPosition(at, header);
  if (next == end) return true;
  FileHeader after;
  const uint64_t blockEnd = block.base + block.held;
  if (next >= block.base && next < blockEnd && (next + kHeaderReadSize <= blockEnd || blockEnd == end)) {
    const size_t offset = static_cast<size_t>(next - block.base);
    const size_t available = std::min<size_t>(block.held - offset, kHeaderReadSize);
    return ParseMemberHeader(block.bytes.data() + offset, static_cast<uint32_t>(available), after);
  }
  const MemberRead read = ReadMemberHeader(bytes, next, after);
  readError = read == MemberRead::ReadError;
  return read == MemberRead::Ok;
}

}  // namespace

SearchResult FindMemberHeader(const ArchiveBytes& bytes, uint64_t from, uint64_t end, uint64_t& at,
                              FileHeader& out) {
  static const KnownTypes kKnownTypes;
  Block block;
  // The first header that passes alone, while a confirmed one is looked for
  // within its member: one there means the first was noise in packed data;
  // none, that the member after it is damaged too.
  bool anyFound = false;
  uint64_t firstAt = 0;
  uint64_t firstEnd = 0;
  FileHeader first;
  FileHeader candidate;
  size_t step = kFirstBlock;
  for (uint64_t base = from; base < end && !(anyFound && base >= firstEnd);
       base += step, step = std::min(step * 2, kLargestBlock)) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(step + kHeaderReadSize, end - base));
    block.bytes.resize(std::max(block.bytes.size(), wanted));
    const long got = bytes.ReadAt(base, block.bytes.data(), wanted);
    if (got < 0) return SearchResult::ReadError;
    block.base = base;
    block.held = static_cast<size_t>(got);
    const size_t positions = std::min(block.held, step);
    const bool* known = kKnownTypes.known;
    for (size_t i = 0; i < positions; ++i) {
      const uint8_t* p = block.bytes.data() + i;
      // Eight positions at once while none holds a known type: one branch
      // for them, mostly taken the same way.
      if (i + 8 <= positions && !(known[p[0]] | known[p[1]] | known[p[2]] | known[p[3]] | known[p[4]] | known[p[5]] |
                                  known[p[6]] | known[p[7]])) {
        i += 7;
        continue;
      }
      // What rules out almost every position, before the header is parsed:
      // a known type, the sizes in order and the data before the end.
      if (!known[p[0]]) continue;
      const size_t available = block.held - i;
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
      if (FollowedBySound(bytes, block, position, candidate, end, readError)) {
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
    if (block.held < wanted) break;  // the bytes ended before end
  }
  if (!anyFound) return SearchResult::NotFound;
  at = firstAt;
  out = std::move(first);
  return SearchResult::Found;
}
