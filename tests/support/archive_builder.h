// A test-only archive writer: headers plus stored bytes, so reading and
// listing can be tested on archives the tests build.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct MemberSpec {
  std::string name;
  std::vector<uint8_t> data;  // stored as the packed bytes
  uint8_t type = 0x20;
  std::string path;  // "\" separators, written as 0xFF
  uint8_t attributes = 0x20;
  uint32_t time = 914558400;
  std::optional<uint32_t> originalSize;  // default: data.size()
  std::optional<uint32_t> crc;           // default: CRC-32 of data
};

// A stored (CPY) member holding text, and a directory entry.
MemberSpec StoredMember(const std::string& name, const std::string& text, const std::string& path = "",
                        uint8_t attributes = 0x20);
MemberSpec DirectoryMember(const std::string& name, const std::string& path);

uint32_t TestCrc32(const std::vector<uint8_t>& data);
std::vector<uint8_t> MemberBytes(const MemberSpec& member);
// The archive: "ZQ", the count (default: the number of members), the members.
std::vector<uint8_t> BuildArchive(const std::vector<MemberSpec>& members, std::optional<uint16_t> count = {});
