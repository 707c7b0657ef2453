/*
 * Works out where a PE image ends by taking the greatest of several ends read from its headers.
 * PeImageLength starts with the end of the section table and raises it by the header size, each
 * section's raw data and the string table behind the symbols. The sums are kept in 64 bits and
 * checked against 32 only at the end.
 */
#include "archive/pe_image.h"

#include <cstring>

#include "coding/byte_order.h"

namespace {

constexpr uint32_t kSectionEntry = 40;
constexpr uint32_t kSymbolEntry = 18;
constexpr uint32_t kMostSections = 96;  // the loader's own limit

// True only when all count bytes were read; a position beyond 32 bits is refused before any read.
bool ReadAt(const ArchiveBytes& file, uint64_t position, uint8_t* buffer, size_t count) {
  if (position > UINT32_MAX) return false;
  return file.ReadAt(position, buffer, count) == static_cast<long>(count);
}

}  // namespace

std::optional<uint32_t> PeImageLength(const ArchiveBytes& file) {
  uint8_t dos[64];
  if (!ReadAt(file, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return {};
  const uint64_t pe = LoadLittle32(dos + 0x3C);
  uint8_t head[24];  // the signature and the COFF header
  if (!ReadAt(file, pe, head, sizeof head) || std::memcmp(head, "PE\0\0", 4) != 0) return {};
  const uint32_t sections = LoadLittle16(head + 6);
  const uint64_t symbols = LoadLittle32(head + 12);
  const uint32_t symbolCount = LoadLittle32(head + 16);
  const uint64_t optional = pe + sizeof head;
  const uint64_t table = optional + LoadLittle16(head + 20);
  if (sections > kMostSections) return {};
  uint64_t end = table + uint64_t{sections} * kSectionEntry;
  uint8_t sizes[64];
  // The field at 60 ends at byte 64, so a shorter optional header is passed over, not refused.
  if (LoadLittle16(head + 20) >= 64 && ReadAt(file, optional, sizes, sizeof sizes)) {
    const uint64_t headers = LoadLittle32(sizes + 60);  // SizeOfHeaders
    if (headers > end) end = headers;
  }
  for (uint32_t i = 0; i < sections; ++i) {
    uint8_t section[kSectionEntry];
    if (!ReadAt(file, table + uint64_t{i} * kSectionEntry, section, sizeof section)) return {};
    const uint64_t raw = LoadLittle32(section + 16), at = LoadLittle32(section + 20);
    // Raw data of 0x200 bytes at 0x400 gives an end of 0x600; a section without raw data has no
    // say.
    if (raw != 0 && at + raw > end) end = at + raw;
  }
  if (symbols != 0) {
    // The string table follows the symbols; its first word is its size.
    const uint64_t strings = symbols + uint64_t{symbolCount} * kSymbolEntry;
    uint8_t size[4];
    if (!ReadAt(file, strings, size, sizeof size)) return {};
    const uint64_t after = strings + LoadLittle32(size);
    if (after > end) end = after;
  }
  if (end > UINT32_MAX) return {};
  return static_cast<uint32_t>(end);
}
