// What the interface promises about its values: the version, the dates and
// names the writer takes (exactly those the format holds and the archiver
// extracts), the state an opening leaves on failure, status names and the
// limits.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "vark/vark.h"
#include "vark/vark_c.h"

namespace {

using vark::Status;

TEST(Contract, OneVersionInTheHeadersAndTheLibrary) {
  const vark::VersionInfo v = vark::Version();
  EXPECT_EQ(v.major, unsigned{VARK_VERSION_MAJOR});
  EXPECT_EQ(v.minor, unsigned{VARK_VERSION_MINOR});
  EXPECT_EQ(v.patch, unsigned{VARK_VERSION_PATCH});
  // The text and the number below agree when the letter is read by its place in the alphabet: g is
  // the seventh, as in 10107.
  EXPECT_STREQ(v.text, "1.1g");  // the program's banner says v1.1g
  EXPECT_STREQ(vark::kVersionText, v.text);
  EXPECT_EQ(vark_version_number(), unsigned{VARK_VERSION_NUMBER});
  EXPECT_EQ(VARK_VERSION_NUMBER, 10107);
  EXPECT_STREQ(vark_version_string(), "1.1g");
}

// Packs a date and time as DOS does: year since 1980, month and day in the high 16 bits, then
// hour, minute and half the seconds. Dos(1980, 1, 1) gives 0x00210000. Nothing is checked, and the
// bad values used below still fit their bit fields (month 13 in four bits, hour 24 in five, minute
// 60 in six), so they reach the library as written instead of spilling into a neighbour. Odd
// seconds are rounded down.
constexpr uint32_t Dos(unsigned year, unsigned month, unsigned day, unsigned h = 0, unsigned m = 0, unsigned s = 0) {
  return (((year - 1980) << 9 | month << 5 | day) << 16) | (h << 11 | m << 5 | s / 2);
}

TEST(Contract, DatesAreStoredExactlyOrRefused) {
  struct Case {
    const char* label;
    uint32_t dosDateTime;
    bool valid;
  };
  // The upper limit fits an unsigned 32-bit count of seconds from 1970. That count ends on 7
  // February 2106 at 06:28:15; a calendar that also has a 29 February 2100 reaches it one day
  // earlier, on the 6th, and DOS time holds even seconds only, hence 14. Two seconds more are
  // refused although they are a valid DOS date.
  const std::vector<Case> cases = {
      {"first DOS moment", Dos(1980, 1, 1), true},
      {"last the archive time holds", Dos(2106, 2, 6, 6, 28, 14), true},
      {"one step later", Dos(2106, 2, 6, 6, 28, 16), false},
      {"a valid DOS date beyond the archive time", Dos(2107, 12, 31, 23, 59, 58), false},
      {"leap day 2000", Dos(2000, 2, 29, 12), true},
      {"2100 is a leap year in the format's calendar", Dos(2100, 2, 29), true},
      {"no leap day in 2023", Dos(2023, 2, 29), false},
      {"February 30", Dos(2024, 2, 30), false},
      {"April 31", Dos(2024, 4, 31), false},
      {"December 31", Dos(2024, 12, 31, 23, 59, 58), true},
      {"day 0", Dos(2024, 1, 0), false},
      {"month 0", Dos(2024, 0, 1), false},
      {"month 13", Dos(2024, 13, 1), false},
      {"hour 24", Dos(2024, 1, 1, 24), false},
      {"minute 60", Dos(2024, 1, 1, 0, 60), false},
      {"seconds 60", Dos(2024, 1, 1, 0, 0, 60), false},
      {"all bits set", 0xFFFFFFFF, false},
      {"zero", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The C++ check, the C check and both ways of adding a member must give the same verdict for
    // each value; a difference would let a caller check a date and still be refused.
    EXPECT_EQ(vark::DosDateTimeValid(c.dosDateTime), c.valid);
    EXPECT_EQ(vark_dos_date_time_valid(c.dosDateTime) != 0, c.valid);
    vark::ArchiveWriter writer;
    const vark::Result file = writer.AddMemory({"A.TXT", 0x20, c.dosDateTime}, Bytes("a"));
    const vark::Result folder = writer.AddDirectory({"D", 0x10, c.dosDateTime});
    if (!c.valid) {
      EXPECT_EQ(file.status(), Status::InvalidArgument);
      EXPECT_EQ(folder.status(), Status::InvalidArgument);
      // Both calls were refused, so a count of 0 shows that neither left a partly added member
      // behind.
      EXPECT_EQ(writer.memberCount(), 0);
      continue;
    }
    ASSERT_TRUE(file) << file.message();
    ASSERT_TRUE(folder) << folder.message();
    vark::Archive archive;
    ASSERT_TRUE(vark::Archive::FromMemory(writer.bytes(), archive));
    // Compares the value read back bit for bit, so a date that shifted by a day or by two seconds
    // on its way through the archive's own time would fail here.
    for (const vark::Member& m : archive.members()) EXPECT_EQ(m.DosDateTime(), c.dosDateTime);
  }
  // The published limits must themselves be valid, since callers may clamp a date to them.
  EXPECT_TRUE(vark::DosDateTimeValid(vark::kEarliestDosDateTime));
  EXPECT_TRUE(vark::DosDateTimeValid(vark::kLatestDosDateTime));
}

TEST(Contract, NamesAreThoseTheArchiverExtracts) {
  struct Case {
    std::string stored;
    bool taken;
  };
  // The last rows fix the lengths. The part after the last backslash may have 12 characters, as
  // TWELVE.CHARS does, and THIRTEEN.CHAR has one too many. The part up to and including that
  // backslash may have 67: 66 letters pass, 67 do not. A drive is taken only at the very start and
  // only with a backslash after it. The literal with \xFF is split in two because the B would
  // otherwise be read as another hex digit.
  const std::vector<Case> cases = {
      {"README.TXT", true},
      {"sub\\dir\\read.me", true},
      {"C:\\PAS\\X.ASM", true},  // the archiver stores such paths and extracts them below its folder
      {"\\ROOT\\A.TXT", true},
      {"A\\\\B.TXT", true},  // an empty component names no folder
      {"..\\EVIL1.TXT", false},
      {"SUB\\..\\..\\EVIL2.TXT", false},
      {"/ETC/X.TXT", false},
      {"SUB/DIR\\X.TXT", false},
      {"C:NAME.TXT", false},
      {"SUB\\D:\\X.TXT", false},
      {".", false},
      {"..", false},
      {"SUB\\.\\X.TXT", false},
      {"A\nB.TXT", false},
      {"\x1b[2JX.TXT", false},
      {"DEL\x7F.TXT", false},
      {"A\xFF" "B", false},
      {"", false},
      {"DIR\\", false},
      {"THIRTEEN.CHAR", false},
      {std::string(67, 'P') + "\\A", false},
      {std::string(66, 'P') + "\\TWELVE.CHARS", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    vark::ArchiveWriter writer;
    const vark::Result file = writer.AddMemory({c.stored}, Bytes("x"));
    // The same name goes to the same writer a second time, now as a folder. The accepted rows
    // therefore also show that a repeated name is no reason for refusal.
    const vark::Result folder = writer.AddDirectory({c.stored, 0x10});
    if (c.taken) {
      EXPECT_TRUE(file) << file.message();
      EXPECT_TRUE(folder) << folder.message();
    } else {
      EXPECT_EQ(file.status(), Status::InvalidArgument);
      EXPECT_EQ(folder.status(), Status::InvalidArgument);
      // The message has to quote the name, at least its first four bytes or all of a shorter one.
      // For the empty name the search text is empty and is found in any message, so that row
      // checks the status alone.
      EXPECT_NE(file.message().find(c.stored.substr(0, 4)), std::string::npos) << file.message();
    }
  }
}

// Every way to open leaves out empty when it fails, but for a bad header,
// after which the members before it stay listed.
TEST(Contract, AFailedOpeningLeavesNothingOfThePreviousArchive) {
  TempDir dir;
  vark::ArchiveWriter writer;
  ASSERT_TRUE(writer.AddMemory({"ONE.TXT"}, TextBytes(3000)));
  ASSERT_TRUE(writer.AddMemory({"TWO.TXT"}, TextBytes(3000, 2)));
  const std::vector<uint8_t> good = writer.bytes();
  vark::Archive whole;
  ASSERT_TRUE(vark::Archive::FromMemory(good, whole));
  const auto secondHeader = static_cast<long>(whole.members()[1].headerOffset);
  // The first member stays whole and the second header breaks off after 10 bytes, so opening fails
  // only once one member has been listed.
  const std::vector<uint8_t> cut(good.begin(), good.begin() + secondHeader + 10);  // into the second header
  // Claims 1000 bytes but fails each read, so the failure comes from reading and cannot be taken
  // for an input that is too short.
  class FailingInput final : public vark::Input {
    uint64_t Size() const override { return 1000; }
    long ReadAt(uint64_t, uint8_t*, size_t) const override { return -1; }
  };
  WriteBytes("text.txt", Bytes("not an archive"));
  struct Case {
    const char* label;
    Status status;
    size_t membersLeft;
    // A plain function pointer is enough because the lambdas below capture nothing. The bytes are
    // passed to all of them for one signature, but only the bad header row uses them.
    vark::Result (*open)(vark::Archive&, const std::vector<uint8_t>& cut);
  };
  const std::vector<Case> cases = {
      {"missing file", Status::NotFound, 0, [](vark::Archive& a, const auto&) { return vark::Archive::Open("no.zq", a); }},
      {"a folder", Status::NotFound, 0, [](vark::Archive& a, const auto&) { return vark::Archive::Open(".", a); }},
      {"no descriptor", Status::NotFound, 0,
       [](vark::Archive& a, const auto&) { return vark::Archive::OpenDescriptor(-1, a); }},
      {"not an archive", Status::NotArchive, 0,
       [](vark::Archive& a, const auto&) { return vark::Archive::Open("text.txt", a); }},
      {"failing input", Status::ReadError, 0,
       [](vark::Archive& a, const auto&) { return vark::Archive::FromInput(std::make_unique<FailingInput>(), a); }},
      {"no input", Status::InvalidArgument, 0,
       [](vark::Archive& a, const auto&) { return vark::Archive::FromInput(nullptr, a); }},
      {"bad header", Status::BadArchive, 1,
       [](vark::Archive& a, const auto& bytes) { return vark::Archive::FromMemory(bytes, a); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vark::Archive archive;
    // Filled with two good members before each failing call; starting from an empty archive,
    // leftovers could not be noticed.
    ASSERT_TRUE(vark::Archive::FromMemory(good, archive));
    const vark::Result r = c.open(archive, cut);
    EXPECT_EQ(r.status(), c.status) << r.message();
    EXPECT_FALSE(r.message().empty());
    EXPECT_EQ(archive.members().size(), c.membersLeft);
    // The archive header was read before the damage, so the bad header row still announces 2 while
    // listing 1. The other rows must have reset the count as well as the list.
    EXPECT_EQ(archive.announcedCount(), c.membersLeft == 0 ? 0 : 2);
    if (c.membersLeft == 0) {
      // Nothing of the previous archive can be unpacked through the empty one.
      vark::Archive other;
      ASSERT_TRUE(vark::Archive::FromMemory(good, other));
      // The member is borrowed from another archive because the emptied one has none to offer. It
      // is a valid member with the same offsets as before, so success here would mean that the old
      // bytes were still held.
      EXPECT_EQ(archive.Test(other.members()[0]).status(), Status::InvalidArgument);
    }
  }
}

TEST(Contract, EveryStatusHasAName) {
  const std::vector<std::pair<Status, const char*>> names = {
      {Status::Ok, "ok"},
      {Status::NotFound, "not found"},
      {Status::NotArchive, "not an archive"},
      {Status::BadArchive, "bad archive"},
      {Status::Damaged, "damaged"},
      {Status::ReadError, "read error"},
      {Status::WriteError, "write error"},
      {Status::OutOfMemory, "out of memory"},
      {Status::InvalidArgument, "invalid argument"},
      {Status::Cancelled, "cancelled"},
      {Status::UnsafePath, "unsafe path"},
      {Status::Exists, "exists"},
  };
  for (const auto& [status, name] : names) {
    EXPECT_STREQ(vark::StatusName(status), name);
    // The cast relies on the C status codes having the same numbers as the C++ enum; reordering
    // one of them alone would give wrong names here.
    EXPECT_STREQ(vark_status_name(static_cast<int>(status)), name);
  }
  // Values outside the enum get a fixed text and not a null pointer, so a caller can print the
  // result unchecked.
  EXPECT_STREQ(vark::StatusName(static_cast<Status>(200)), "unknown status");
  EXPECT_STREQ(vark_status_name(-1), "unknown status");
}

TEST(Contract, LimitsAndBoundsAreThoseTheCodeKeeps) {
  vark::ArchiveWriter writer;
  // Refused by its size alone: the bytes are never touched.
  const std::span<const uint8_t> tooLarge(reinterpret_cast<const uint8_t*>(&writer),
                                          size_t{vark::kMaxMemberSize} + 1);
  EXPECT_EQ(writer.AddMemory({"BIG.BIN"}, tooLarge).status(), Status::InvalidArgument);

  EXPECT_EQ(vark::kMaxMembers, 65535u);  // format_bounds_test.cpp adds them

  const std::vector<uint8_t> text = TextBytes(20000, 8);
  // The order matters to the defaults: a standard value outside its own bounds would make
  // untouched settings fail.
  for (const vark::Bounds& b : {vark::SearchDepthBounds(), vark::DistanceLimitBounds()})
    EXPECT_TRUE(b.lowest <= b.standard && b.standard <= b.highest);
  vark::PackSettings settings;
  EXPECT_EQ(settings.searchDepth, vark::SearchDepthBounds().standard);
  EXPECT_EQ(settings.distanceLimit, vark::DistanceLimitBounds().standard);
  // The bounds are inclusive, so the highest values must not only be accepted but also give a
  // stream that unpacks to the same text.
  settings.searchDepth = static_cast<uint16_t>(vark::SearchDepthBounds().highest);
  settings.distanceLimit = static_cast<uint16_t>(vark::DistanceLimitBounds().highest);
  std::vector<uint8_t> packed, out;
  ASSERT_TRUE(vark::PackStream(vark::Method::Asc, text, packed, settings));
  ASSERT_TRUE(vark::UnpackStream(vark::Method::Asc, packed, static_cast<uint32_t>(text.size()), out));
  EXPECT_EQ(out, text);
  vark::PackSettings low = settings;
  low.searchDepth = 0;
  EXPECT_EQ(vark::PackStream(vark::Method::Asc, text, packed, low).status(), Status::InvalidArgument);
  // Starting again from the good settings restores the search depth, so the zero distance is the
  // only thing left to refuse.
  low = settings;
  low.distanceLimit = 0;
  // The constructor returns no result, so bad settings come to light at the first AddMemory.
  EXPECT_EQ(vark::ArchiveWriter(low).AddMemory({"A.TXT"}, text).status(), Status::InvalidArgument);
  vark::PackSettings forced;
  forced.choice = vark::PackSettings::Choice::Forced;
  // A cast can put any number into the enum, so the writer has to check the forced method as it
  // checks the numeric settings.
  forced.forced = static_cast<vark::Method>(0x2E);
  EXPECT_EQ(vark::ArchiveWriter(forced).AddMemory({"A.TXT"}, text).status(), Status::InvalidArgument);
}

// Nothing is thrown at the caller: memory running out is a status.
TEST(Contract, MemoryRunningOutIsAStatus) {
  vark::ArchiveWriter writer;
  ASSERT_TRUE(writer.AddMemory({"A.TXT"}, TextBytes(10000)));
  vark::Archive archive;
  ASSERT_TRUE(vark::Archive::FromMemory(writer.bytes(), archive));
  class Exhausted final : public vark::Sink {
    // The exception starts in the caller's own sink, in the middle of Unpack, and must still be
    // turned into a status before it reaches the caller.
    bool Write(const uint8_t*, size_t) override { throw std::bad_alloc(); }
  } sink;
  EXPECT_EQ(archive.Unpack(archive.members()[0], sink).status(), Status::OutOfMemory);
}

}  // namespace
