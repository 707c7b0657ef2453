// The salvage search and the walk's step, on bytes in memory; and where the
// archive stands in a program of each kind.
#include "archive/member_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/program_image.h"
#include "support/archive_builder.h"

namespace {

// Bytes in memory that count what is read of them, and may fail from a
// position on.
class CountedBytes final : public ArchiveBytes {
 public:
  explicit CountedBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const override {
    ++reads;
    if (offset + count > failFrom) return -1;
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<size_t>(count, bytes_.size() - offset);
    std::copy_n(bytes_.data() + offset, n, buffer);
    bytesRead += n;
    return static_cast<long>(n);
  }
  uint64_t size() const { return bytes_.size(); }
  mutable uint64_t reads = 0;
  mutable uint64_t bytesRead = 0;
  uint64_t failFrom = UINT64_MAX;

 private:
  std::vector<uint8_t> bytes_;
};

constexpr size_t kBlock = size_t{1} << 20;  // the search's largest block

// Where the search's blocks end, searching from 0 to `end`: 4 KiB, then
// twice as much each read, up to kBlock.
std::vector<size_t> BlockEdges(size_t end) {
  std::vector<size_t> edges;
  for (size_t edge = 0, step = 4096; edge < end; edge += step, step = std::min(step * 2, kBlock))
    if (edge != 0) edges.push_back(edge);
  return edges;
}

// n bytes that hold no header (no type byte among them), with a member
// placed at `at`.
std::vector<uint8_t> WithMemberAt(size_t n, size_t at, const std::vector<uint8_t>& member) {
  std::vector<uint8_t> bytes(n, 0x41);
  std::copy(member.begin(), member.end(), bytes.begin() + static_cast<long>(at));
  return bytes;
}

const std::vector<uint8_t>& Member() {
  static const std::vector<uint8_t> member = MemberBytes(StoredMember("FOUND.TXT", "found"));
  return member;
}

// A header is found wherever it stands, also across the edges of the
// growing blocks; the search reads every byte about once.
TEST(MemberSearch, FindsTheHeaderOnBothSidesOfABlockEdgeReadingEachByteOnce) {
  std::vector<size_t> places = {0, 5};
  for (size_t edge : BlockEdges(3 * kBlock - 100))
    for (size_t at : {edge - 100, edge - 1, edge, edge + 1}) places.push_back(at);
  for (size_t at : places) {
    SCOPED_TRACE(at);
    const CountedBytes bytes(WithMemberAt(3 * kBlock, at, Member()));
    uint64_t found = 0;
    FileHeader header;
    ASSERT_EQ(FindMemberHeader(bytes, 0, bytes.size(), found, header), SearchResult::Found);
    EXPECT_EQ(found, at);
    EXPECT_EQ(header.name, "FOUND.TXT");
  }
  const CountedBytes nothing(std::vector<uint8_t>(3 * kBlock + 5, 0x41));
  uint64_t found = 0;
  FileHeader header;
  EXPECT_EQ(FindMemberHeader(nothing, 1, nothing.size(), found, header), SearchResult::NotFound);
  // A member soon after the damage costs a small read, however long the
  // bytes: a walk past many damaged members reads each stretch once.
  const CountedBytes near(WithMemberAt(3 * kBlock, 10, Member()));
  ASSERT_EQ(FindMemberHeader(near, 0, near.size(), found, header), SearchResult::Found);
  EXPECT_LE(near.bytesRead, 4096u + 2 * 300);
  const size_t blocks = BlockEdges(nothing.size()).size() + 1;
  EXPECT_LE(nothing.reads, blocks);
  EXPECT_LE(nothing.bytesRead, nothing.size() + blocks * 300);
}

// A header whose member would end past the end is no find, and neither is
// one that fails a check; the first sound one after them is.
TEST(MemberSearch, TakesOnlyAMemberThatEndsInside) {
  std::vector<uint8_t> tooLong = MemberBytes(StoredMember("LONG.TXT", "long"));
  tooLong[1] = 200;  // packed 200 of original 200
  tooLong[5] = 200;
  std::vector<uint8_t> bytes(100, 0x41);
  bytes.insert(bytes.begin() + 10, tooLong.begin(), tooLong.end());
  const size_t sound = bytes.size();
  bytes.insert(bytes.end(), Member().begin(), Member().end());
  const CountedBytes counted(bytes);
  uint64_t found = 0;
  FileHeader header;
  ASSERT_EQ(FindMemberHeader(counted, 0, counted.size(), found, header), SearchResult::Found);
  EXPECT_EQ(found, sound);
  // The same bytes, the end drawn before the sound member ends.
  EXPECT_EQ(FindMemberHeader(counted, 0, counted.size() - 1, found, header), SearchResult::NotFound);
}

// Noise passes the checks of one header now and then, and its packed size
// may reach over sound members: a header confirmed by the one after it (or
// by the end) inside such a member is taken instead. Without one there, the
// first stands: the member after it may be damaged too.
TEST(MemberSearch, AConfirmedHeaderInsideAnUnconfirmedMemberIsTakenInstead) {
  std::vector<uint8_t> bytes(200, 0x41);
  std::vector<uint8_t> noise = MemberBytes(StoredMember("NOISE", ""));
  noise[1] = noise[5] = 150;  // 150 packed bytes of 150: up to offset 5 + 27 + 150
  std::copy(noise.begin(), noise.end(), bytes.begin() + 5);
  const size_t real = 60;
  const std::vector<uint8_t> a = MemberBytes(StoredMember("REAL.TXT", "real"));
  const std::vector<uint8_t> b = MemberBytes(StoredMember("NEXT.TXT", "next"));
  std::copy(a.begin(), a.end(), bytes.begin() + real);
  std::copy(b.begin(), b.end(), bytes.begin() + static_cast<long>(real + a.size()));
  const CountedBytes counted(bytes);
  uint64_t found = 0;
  FileHeader header;
  ASSERT_EQ(FindMemberHeader(counted, 0, counted.size(), found, header), SearchResult::Found);
  EXPECT_EQ(found, real);
  EXPECT_EQ(header.name, "REAL.TXT");
  // NEXT.TXT damaged: REAL.TXT, now unconfirmed, holds nothing confirmed
  // and stands.
  std::vector<uint8_t> cut = bytes;
  std::fill_n(cut.begin() + static_cast<long>(real + a.size()), 3, 0x41);  // NEXT.TXT damaged
  const CountedBytes damaged(cut);
  ASSERT_EQ(FindMemberHeader(damaged, 6, damaged.size(), found, header), SearchResult::Found);
  EXPECT_EQ(found, real);
}

TEST(MemberSearch, AFailedReadIsSaid) {
  CountedBytes bytes(WithMemberAt(2 * kBlock, kBlock + 10, Member()));
  bytes.failFrom = kBlock + 5;
  uint64_t found = 0;
  FileHeader header;
  EXPECT_EQ(FindMemberHeader(bytes, 0, bytes.size(), found, header), SearchResult::ReadError);
}

// The walk's step: without salvage a damaged header only stops it; with
// salvage it names the bytes it skipped, up to the next sound member or to
// the end; at the end itself nothing is damaged.
TEST(WalkStep, SalvageSkipsToTheNextSoundMember) {
  std::vector<uint8_t> damaged = MemberBytes(StoredMember("BAD.TXT", "bad"));
  damaged[0] = 0x23;
  std::vector<uint8_t> bytes = damaged;
  bytes.insert(bytes.end(), Member().begin(), Member().end());
  const CountedBytes counted(bytes);
  FileHeader header;

  WalkStep step = ReadWalkStep(counted, 0, counted.size(), false, header);
  EXPECT_EQ(step.read, MemberRead::Rejected);
  EXPECT_EQ(step.skipped, 0u);

  step = ReadWalkStep(counted, 0, counted.size(), true, header);
  EXPECT_EQ(step.read, MemberRead::Ok);
  EXPECT_EQ(step.headerStart, damaged.size());
  EXPECT_EQ(step.skippedFrom, 0u);
  EXPECT_EQ(step.skipped, damaged.size());

  step = ReadWalkStep(counted, 1, counted.size() - 1, true, header);  // the member ends past that end
  EXPECT_EQ(step.read, MemberRead::Rejected);
  EXPECT_EQ(step.skippedFrom, 1u);
  EXPECT_EQ(step.skipped, counted.size() - 2);

  step = ReadWalkStep(counted, counted.size(), counted.size(), true, header);
  EXPECT_EQ(step.read, MemberRead::Rejected);
  EXPECT_EQ(step.skipped, 0u);

  // A sound header whose data run past the end is damage only to salvage.
  const CountedBytes cut(std::vector<uint8_t>(Member().begin(), Member().end() - 1));
  EXPECT_EQ(ReadWalkStep(cut, 0, cut.size(), false, header).read, MemberRead::Ok);
  step = ReadWalkStep(cut, 0, cut.size(), true, header);
  EXPECT_EQ(step.read, MemberRead::Rejected);
  EXPECT_EQ(step.skipped, cut.size());
}

// The DOS rule by its page counts (a last page of 0 bytes is a full one),
// and an archive found at the start before any rule is asked.
TEST(ArchiveLocation, DosPageCountsGiveTheStart) {
  const std::vector<uint8_t> archive = BuildArchive({StoredMember("A.TXT", "a")});
  struct Case {
    uint16_t lastPage, pages;
    uint64_t start;
  } cases[] = {{0, 2, 1024}, {511, 3, 1535}, {100, 1, 100}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.start, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[2] = static_cast<uint8_t>(c.lastPage);
    bytes[3] = static_cast<uint8_t>(c.lastPage >> 8);
    bytes[4] = static_cast<uint8_t>(c.pages);
    bytes[5] = 0;
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    ArchiveLocation location;
    ASSERT_EQ(LocateArchive(CountedBytes(bytes), location), HeadStatus::Ok) << c.start;
    EXPECT_EQ(location.start, c.start);
    EXPECT_EQ(location.program, ProgramKind::Dos);
    EXPECT_EQ(location.memberCount, 1);
  }
  ArchiveLocation plain;
  ASSERT_EQ(LocateArchive(CountedBytes(archive), plain), HeadStatus::Ok);
  EXPECT_EQ(plain.start, 0u);
  EXPECT_EQ(plain.program, ProgramKind::None);
  CountedBytes failing(archive);
  failing.failFrom = 0;
  EXPECT_EQ(LocateArchive(failing, plain), HeadStatus::ReadError);
}

}  // namespace
