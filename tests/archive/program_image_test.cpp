// Where the archive of a self-extracting program begins: after the image as
// its headers describe it. The PE headers are built here field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "archive/program_image.h"

namespace {

// Serves reads from memory: one that crosses the end returns the shorter count, and one that
// starts at or past it returns 0.
class Bytes final : public ArchiveBytes {
 public:
  explicit Bytes(std::vector<uint8_t> data) : data_(std::move(data)) {}
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const override {
    // Must precede the subtraction below, which is unsigned and would wrap for an offset past the
    // end.
    if (offset >= data_.size()) return 0;
    const size_t n = std::min<uint64_t>(count, data_.size() - offset);
    std::copy_n(data_.begin() + static_cast<long>(offset), n, buffer);
    return static_cast<long>(n);
  }

 private:
  std::vector<uint8_t> data_;
};

// Stores v low byte first; b must already reach at + 4, since nothing here grows it.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Section {
  uint32_t offset, size;
};

// A PE file: the header at 0x40, an optional header of 0xF0 bytes whose
// SizeOfHeaders is `headers`, the sections given, and a symbol table.
std::vector<uint8_t> PeFile(uint32_t headers, const std::vector<Section>& sections, uint32_t symbols = 0,
                            uint32_t symbolCount = 0, uint32_t stringsSize = 0) {
  // Only headers are built, without section data: 0x40 + 24 + 0xF0 is 0x148, where the section
  // table starts with 40 bytes an entry.
  std::vector<uint8_t> b(0x40 + 24 + 0xF0 + 40 * sections.size(), 0);
  b[0] = 'M', b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  b[0x40] = 'P', b[0x41] = 'E';
  b[0x46] = static_cast<uint8_t>(sections.size());
  Put32(b, 0x4C, symbols);
  Put32(b, 0x50, symbolCount);
  b[0x54] = 0xF0;
  Put32(b, 0x58 + 60, headers);
  for (size_t i = 0; i < sections.size(); ++i) {
    const size_t at = 0x58 + 0xF0 + 40 * i;
    Put32(b, at + 16, sections[i].size);
    Put32(b, at + 20, sections[i].offset);
  }
  if (symbols != 0) {
    // Symbol records take 18 bytes each and the string table follows, opening with its own size.
    // Two records at 0x600 put it at 0x624, and a size of 0x30 ends the image at 0x654.
    const size_t strings = symbols + symbolCount * 18;
    b.resize(strings + 4, 0);
    Put32(b, strings, stringsSize);
  }
  return b;
}

TEST(ProgramImage, PeImageEndsAfterTheFurthestOfHeadersSectionsAndSymbols) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    uint32_t length;
  };
  // A section ends at offset plus size, so 0x1400 + 0x200 gives 0x1600 in either order, while the
  // empty one at 0x9000 adds nothing.
  const Case cases[] = {
      {"sections in order", PeFile(0x400, {{0x400, 0x1000}, {0x1400, 0x200}}), 0x1600},
      {"the furthest section listed first", PeFile(0x400, {{0x1400, 0x200}, {0x400, 0x1000}}), 0x1600},
      {"a section without raw data", PeFile(0x400, {{0x400, 0x200}, {0x9000, 0}}), 0x600},
      {"headers beyond every section", PeFile(0x2000, {{0x400, 0x200}}), 0x2000},
      {"a symbol table and its strings last", PeFile(0x400, {{0x400, 0x200}}, 0x600, 2, 0x30), 0x600 + 36 + 0x30},
  };
  for (const Case& c : cases) {
    const std::optional<uint32_t> length = ProgramImageLength(Bytes(c.file));
    ASSERT_TRUE(length.has_value()) << c.what;
    EXPECT_EQ(*length, c.length) << c.what;
  }
}

TEST(ProgramImage, NoLengthForBytesThatAreNoReadablePeFile) {
  std::vector<uint8_t> noPe = PeFile(0x400, {{0x400, 0x200}});
  noPe[0x40] = 'X';
  std::vector<uint8_t> cut = PeFile(0x400, {{0x400, 0x200}, {0x600, 0x200}});
  // Leaves 20 of the entry's 40 bytes: the size field at 16 survives, the offset field at 20 does
  // not.
  cut.resize(cut.size() - 20);  // the second section's entry ends early
  // The sum 0xFFFFFF00 + 0x200 is 0x100000100, which does not fit a 32-bit length.
  const std::vector<uint8_t> past = PeFile(0x400, {{0xFFFFFF00u, 0x200}});
  const std::vector<uint8_t> stub(64, 'M');
  for (const std::vector<uint8_t>& bytes : {noPe, cut, past, stub})
    EXPECT_FALSE(ProgramImageLength(Bytes(bytes)).has_value());
}

}  // namespace
