// The salvage walk over any bytes: the engine's step as the runs take it,
// then the library's open with salvage and a test of every member found.
// The walk must only move forward, name every byte it skips once, take
// only members that end inside the bytes, and end.
#include <algorithm>
#include <cstdlib>
#include <span>

#include "archive/archive_bytes.h"
#include "archive/archive_reader.h"
#include "archive/member_search.h"
#include "archive/program_image.h"
#include "coding/zq_format.h"
#include "fuzz_target.h"
#include "vark/vark.h"

namespace {

// As the reader fuzz target: a member claiming gigabytes would keep a test
// busy for minutes.
constexpr uint32_t kTestedSizeLimit = 1u << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryBytes bytes(data, size);
  ArchiveLocation location;
  if (LocateArchive(bytes, location) == HeadStatus::Ok) {
    uint64_t at = location.start + kArchiveHeaderSize;
    for (uint32_t i = 0; i < location.memberCount; ++i) {
      FileHeader header;
      const WalkStep step = ReadWalkStep(bytes, at, size, true, header);
      Check(step.skipped == 0 || step.skippedFrom == at);
      if (step.read != MemberRead::Ok) {
        Check(step.skipped == 0 || at + step.skipped == size);
        break;
      }
      Check(step.headerStart == at + step.skipped);
      Check(MemberInside(step.headerStart, header, size));
      const uint64_t next = NextMemberPosition(step.headerStart, header);
      Check(next > at);
      at = next;
    }
  }

  vark::Archive archive;
  const vark::Result opened =
      vark::Archive::FromMemory(std::span<const uint8_t>(data, size), archive, vark::OpenOptions{.salvage = true});
  if (!opened && opened.message().empty()) std::abort();
  uint64_t end = 0;
  for (const vark::SkippedRegion& region : archive.skipped()) {
    Check(region.offset >= end && region.length != 0 && region.offset + region.length <= size);
    end = region.offset + region.length;
  }
  for (const vark::Member& member : archive.members()) {
    Check(member.dataOffset + member.packedSize <= size);
    if (member.originalSize > kTestedSizeLimit) continue;
    const vark::Result tested = archive.Test(member);
    if (!tested && tested.message().empty()) std::abort();
  }
  return 0;
}
