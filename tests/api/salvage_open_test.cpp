// The library's open option for damaged archives: salvage walks past a
// damaged member to the ones after it and reports what it skipped; members
// it finds are checked as any other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "vark/vark.h"
#include "vark/vark_c.h"

namespace {

using vark::Status;

// Builds a sound archive of three small members, each with its own text. Adding is checked with
// EXPECT because ASSERT can only be used in a function that returns void.
std::vector<uint8_t> Sample() {
  vark::ArchiveWriter writer;
  for (const char* name : {"ONE.TXT", "TWO.TXT", "THREE.TXT"}) {
    const std::string text = std::string(name) + " holds a line or two of its own text.\n";
    EXPECT_TRUE(writer.AddMemory({name}, std::vector<uint8_t>(text.begin(), text.end())));
  }
  return writer.bytes();
}

TEST(SalvageOpen, WalksPastADamagedHeaderAndReportsTheRegion) {
  const std::vector<uint8_t> sound = Sample();
  // The undamaged archive supplies the true offsets, so the tests need not know how long a header
  // or the packed data are.
  vark::Archive reference;
  ASSERT_TRUE(vark::Archive::FromMemory(sound, reference));
  const vark::Member& second = reference.members()[1];
  std::vector<uint8_t> damaged = sound;
  // One wrong byte at the start of the second header is enough: its data stay whole, but the walk
  // can no longer tell where the third member begins.
  damaged[second.headerOffset] = 0x2A;

  vark::Archive plain;
  EXPECT_EQ(vark::Archive::FromMemory(damaged, plain).status(), Status::BadArchive);
  EXPECT_EQ(plain.members().size(), 1u);
  EXPECT_TRUE(plain.skipped().empty());

  vark::Archive salvaged;
  const vark::Result r = vark::Archive::FromMemory(damaged, salvaged, vark::OpenOptions{.salvage = true});
  // Salvage still reports BadArchive, so a caller has to look at the members even when the result
  // is a failure.
  EXPECT_EQ(r.status(), Status::BadArchive);
  // The region runs from the damaged header to the next one found, so it takes in the lost
  // member's data too. The 3 is the count the archive announces.
  EXPECT_EQ(r.message(), "memory: skipped " + std::to_string(reference.members()[2].headerOffset - second.headerOffset) +
                             " damaged bytes in 1 region; 2 of 3 members found");
  ASSERT_EQ(salvaged.members().size(), 2u);
  EXPECT_EQ(salvaged.members()[1].name, "THREE.TXT");
  EXPECT_EQ(salvaged.members()[1].headerOffset, reference.members()[2].headerOffset);
  ASSERT_EQ(salvaged.skipped().size(), 1u);
  EXPECT_EQ(salvaged.skipped()[0].offset, second.headerOffset);
  EXPECT_EQ(salvaged.skipped()[0].length, reference.members()[2].headerOffset - second.headerOffset);
  for (const vark::Member& m : salvaged.members()) EXPECT_TRUE(salvaged.Test(m)) << m.name;

  // A sound archive opens as without the option.
  vark::Archive again;
  EXPECT_TRUE(vark::Archive::FromMemory(sound, again, vark::OpenOptions{.salvage = true}));
  EXPECT_EQ(again.members().size(), 3u);
  EXPECT_TRUE(again.skipped().empty());
}

// A member found behind damage whose bytes were hit is Damaged, never good.
TEST(SalvageOpen, AFoundMemberIsCheckedLikeAnyOther) {
  const std::vector<uint8_t> sound = Sample();
  vark::Archive reference;
  ASSERT_TRUE(vark::Archive::FromMemory(sound, reference));
  std::vector<uint8_t> damaged = sound;
  // Damaging the very first header makes salvage find its way without any good member before it.
  damaged[reference.members()[0].headerOffset] = 0x00;
  // Flipping a bit is sure to change the byte, whatever it was. The header is untouched, so the
  // member is found and only testing its data can show the damage.
  damaged[reference.members()[2].dataOffset + 2] ^= 0x40;
  vark::Archive salvaged;
  EXPECT_EQ(vark::Archive::FromMemory(damaged, salvaged, vark::OpenOptions{.salvage = true}).status(),
            Status::BadArchive);
  ASSERT_EQ(salvaged.members().size(), 2u);
  // The list holds only what was found, so index 0 is now TWO.TXT and index 1 is THREE.TXT.
  EXPECT_TRUE(salvaged.Test(salvaged.members()[0]));
  EXPECT_EQ(salvaged.Test(salvaged.members()[1]).status(), Status::Damaged);
}

// The C interface: the option flag, the regions and where the archive stands.
TEST(SalvageOpen, TheCInterfaceOpensWithTheOption) {
  const std::vector<uint8_t> sound = Sample();
  vark::Archive reference;
  ASSERT_TRUE(vark::Archive::FromMemory(sound, reference));
  std::vector<uint8_t> damaged = sound;
  damaged[reference.members()[1].headerOffset] = 0x2A;
  vark_archive* archive = nullptr;
  EXPECT_EQ(vark_archive_open_memory_with(damaged.data(), damaged.size(), VARK_OPEN_SALVAGE, &archive, nullptr),
            VARK_BAD_ARCHIVE);
  // The call failed and yet hands over an archive, which must be closed like one that opened well.
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(vark_archive_count(archive), 2u);
  ASSERT_EQ(vark_archive_skipped_count(archive), 1u);
  uint64_t offset = 0, length = 0;
  EXPECT_EQ(vark_archive_skipped(archive, 0, &offset, &length), VARK_OK);
  EXPECT_EQ(offset, reference.members()[1].headerOffset);
  EXPECT_EQ(length, reference.members()[2].headerOffset - offset);
  // With one region, index 1 is the first one out of range and is refused.
  EXPECT_EQ(vark_archive_skipped(archive, 1, &offset, &length), VARK_INVALID_ARGUMENT);
  EXPECT_EQ(vark_archive_offset(archive), 0u);
  vark_archive_close(archive);
  // Without the flag the handle is set on failure too, listing the one member before the damage.
  // The variable is reused, so the first archive had to be closed before this call.
  EXPECT_EQ(vark_archive_open_memory(damaged.data(), damaged.size(), &archive, nullptr), VARK_BAD_ARCHIVE);
  EXPECT_EQ(vark_archive_count(archive), 1u);
  EXPECT_EQ(vark_archive_skipped_count(archive), 0u);
  vark_archive_close(archive);
}

}  // namespace
