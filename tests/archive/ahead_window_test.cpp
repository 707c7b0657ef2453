// The work done ahead keeps going window after window: packing ahead gives
// each member's place back when the writer has taken it, and unpacking
// ahead gives each member's room in the ring back when it is released. A
// place or room never given back leaves the output right but the work to
// the one writing thread after the first window, which only a count of the
// members done ahead shows.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "archive/packing_ahead.h"
#include "archive/unpacking_ahead.h"
#include "coding/zq_format.h"
#include "platform/file_services.h"
#include "select/file_list.h"
#include "support/archive_builder.h"
#include "support/scripted_events.h"
#include "support/temp_dir.h"

namespace {

constexpr unsigned kThreads = 2;

TEST(AheadWindow, EveryMemberIsPackedAheadPastTheFirstWindow) {
  TempDir dir;
  TestRun test;
  ArchiveRun& run = test.Start(kThreads);
  // The files lie in the current folder, as a walk of it would find them.
  FileList& files = run.gathered;
  files.roots.push_back(OpenFolderPath("."));
  files.folders.push_back(GatheredFolder{0, "", ".", IdentityOf(files.roots[0].fd())});
  // Ten times the members in flight at once (twice the threads).
  std::vector<FileEntry> entries(10 * 2 * kThreads);
  std::vector<FileEntry*> order;
  for (size_t i = 0; i < entries.size(); ++i) {
    FileEntry& entry = entries[i];
    entry.name = "F" + std::to_string(i) + ".TXT";
    entry.hostName = "f" + std::to_string(i) + ".txt";
    const std::vector<uint8_t> text = TextBytes(3000 + i * 100, static_cast<unsigned>(i + 1));
    WriteBytes("f" + std::to_string(i) + ".txt", text);
    entry.size = static_cast<uint32_t>(text.size());
    entry.attributes = 0x20;
    order.push_back(&entry);
  }
  PackingAhead packing(run, kThreads, order);
  size_t ahead = 0;
  for (FileEntry& entry : entries) {
    PackedAhead* member = packing.Take(entry);
    if (member == nullptr) continue;
    ++ahead;
    EXPECT_EQ(member->result, CodecResult::Ok) << entry.name;
    EXPECT_EQ(member->packing.originalSize, entry.size) << entry.name;
    packing.Release(member);
  }
  packing.Stop();
  EXPECT_EQ(ahead, entries.size());
}

TEST(AheadWindow, EveryMemberIsUnpackedAheadPastTheRingsRoom) {
  TempDir dir;
  // Stored members of 1 MiB: five times the ring of two workers (8 MiB).
  std::vector<MemberSpec> members;
  for (unsigned i = 0; i < 40; ++i) members.push_back({"M" + std::to_string(i) + ".BIN", NoisyBytes(1u << 20, i + 1)});
  const std::vector<uint8_t> archive = BuildArchive(members);
  WriteBytes("arc.zq", archive);
  Host host;
  Handle handle = OpenForReading(host, "ARC.ZQ");
  ASSERT_NE(handle, kNoHandle);
  UnpackingAhead crew;
  ASSERT_GT(crew.Start(kThreads, handle, true, true, CodecHooks{}), 0u);
  std::deque<std::unique_ptr<UnpackedMember>> posted;
  size_t ahead = 0;
  uint64_t at = kArchiveHeaderSize;
  for (const MemberSpec& stored : members) {
    const std::vector<uint8_t> header = MemberBytes(stored);
    const uint64_t dataStart = at + header.size() - stored.data.size();
    at += header.size();
    auto member = std::make_unique<UnpackedMember>(kTypeCpy, dataStart, static_cast<uint32_t>(stored.data.size()), true);
    // As the writing thread does: the oldest members are released until
    // there is room.
    bool done = false;
    while (!(done = crew.Post(*member, 0)) && !posted.empty()) {
      crew.Release(*posted.front());
      posted.pop_front();
    }
    if (!done) continue;
    ++ahead;
    posted.push_back(std::move(member));
  }
  for (auto& member : posted) {
    crew.WaitFor(*member);
    EXPECT_EQ(member->outputTotal, 1u << 20);
    crew.Release(*member);
  }
  crew.Stop();
  CloseFile(handle);
  EXPECT_EQ(ahead, members.size());
}

}  // namespace
