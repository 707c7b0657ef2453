/*
 * Lays out archive images in memory: BuildArchive writes a four-byte header, then appends what
 * MemberBytes serialises for each spec, in order. Size and checksum fields come from the data
 * unless the spec overrides them, so a header can be made to disagree with its contents.
 */
#include "support/archive_builder.h"

namespace {
// Least significant byte first: 0x11223344 goes out as 44 33 22 11.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

// Bitwise, without a table; empty data gives 0, as the two inversions cancel.
uint32_t TestCrc32(const std::vector<uint8_t>& data) {
  uint32_t reg = 0xFFFFFFFF;
  for (uint8_t b : data) {
    reg ^= b;
    for (int i = 0; i < 8; ++i) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg ^ 0xFFFFFFFF;
}

std::vector<uint8_t> MemberBytes(const MemberSpec& m) {
  std::vector<uint8_t> out;
  out.push_back(m.type);
  Put32(out, static_cast<uint32_t>(m.data.size()));
  Put32(out, m.originalSize.value_or(static_cast<uint32_t>(m.data.size())));
  Put32(out, m.crc.value_or(TestCrc32(m.data)));
  Put32(out, m.time);
  // The path A\B becomes 41 FF 42, then the terminating zero.
  for (char c : m.path) out.push_back(c == '\\' ? 0xFF : static_cast<uint8_t>(c));
  out.push_back(0);
  for (char c : m.name) out.push_back(static_cast<uint8_t>(c));
  out.push_back(0);
  out.push_back(2);
  out.push_back(1);
  out.push_back(m.attributes);
  out.insert(out.end(), m.data.begin(), m.data.end());
  return out;
}

std::vector<uint8_t> BuildArchive(const std::vector<MemberSpec>& members, std::optional<uint16_t> count) {
  // An explicit count changes only the header; every member is still written. A count of 258 gives
  // the bytes 02 01.
  uint16_t n = count.value_or(static_cast<uint16_t>(members.size()));
  std::vector<uint8_t> out = {'Z', 'Q', static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)};
  for (const MemberSpec& m : members) {
    std::vector<uint8_t> bytes = MemberBytes(m);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

MemberSpec StoredMember(const std::string& name, const std::string& text, const std::string& path,
                        uint8_t attributes) {
  MemberSpec m;
  m.name = name;
  m.data.assign(text.begin(), text.end());
  m.path = path;
  m.attributes = attributes;
  return m;
}

MemberSpec DirectoryMember(const std::string& name, const std::string& path) {
  MemberSpec m;
  m.name = name;
  m.path = path;
  m.type = 0x2E;
  m.attributes = 0x10;
  // The same value TestCrc32 gives for the empty data.
  m.crc = 0;
  return m;
}
