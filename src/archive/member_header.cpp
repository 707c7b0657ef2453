#include "archive/member_header.h"

#include <algorithm>
#include <string>

#include "archive/methods.h"
#include "coding/byte_order.h"
#include "coding/zq_format.h"

namespace {

uint8_t UpperByte(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c; }

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool ParseMemberHeader(const uint8_t* buffer, uint32_t available, FileHeader& out) {
  if (available < kMinHeaderBytes) return false;
  available = std::min(available, kHeaderReadSize);
  uint8_t type = buffer[0];
  if (FindMethod(type) == nullptr) return false;
  uint32_t packed = LoadLittle32(buffer + 1);
  uint32_t original = LoadLittle32(buffer + 5);
  if (static_cast<int32_t>(packed) > static_cast<int32_t>(original)) return false;

  std::string path;
  uint32_t at = kFixedHeaderBytes;
  for (;; ++at) {
    if (at >= available || at - kFixedHeaderBytes > kMaxPathLength) return false;
    if (buffer[at] == 0) break;
    path += buffer[at] == kStoredSeparator ? '\\' : static_cast<char>(UpperByte(buffer[at]));
  }
  std::string name;
  const uint32_t nameStart = ++at;
  for (;; ++at) {
    if (at >= available || at - nameStart > kMaxNameLength) return false;
    if (buffer[at] == 0) break;
    name += static_cast<char>(UpperByte(buffer[at]));
  }
  const uint32_t blockLengthAt = at + 1;
  // The machine block's two bytes are taken even from a shorter block; they
  // must at least be inside what was read.
  if (blockLengthAt + 2 >= available) return false;

  const uint8_t m = buffer[blockLengthAt];
  // The length is kept in 8 bits; a longer header (a long machine block of
  // some other writer) cannot be skipped, and one that wraps to a length of
  // 0 would be read again for ever.
  if (blockLengthAt + 1 + m > 0xFF) return false;

  out.type = type;
  out.packedSize = packed;
  out.originalSize = original;
  out.crc = LoadLittle32(buffer + 9);
  out.time = LoadLittle32(buffer + 13);
  out.path = std::move(path);
  out.name = std::move(name);
  out.machineType = buffer[blockLengthAt + 1];
  out.attributes = buffer[blockLengthAt + 2];
  out.headerLength = static_cast<uint8_t>(blockLengthAt + 1 + m);
  return true;
}

std::vector<uint8_t> EncodeMemberHeader(const FileHeader& values, std::string_view path, std::string_view name) {
  std::vector<uint8_t> bytes;
  bytes.reserve(kMinHeaderBytes + path.size() + name.size());
  bytes.push_back(values.type);
  Put32(bytes, values.packedSize);
  Put32(bytes, values.originalSize);
  Put32(bytes, values.crc);
  Put32(bytes, values.time);
  for (char c : path) bytes.push_back(c == '\\' ? kStoredSeparator : static_cast<uint8_t>(c));
  bytes.push_back(0);
  for (char c : name) bytes.push_back(static_cast<uint8_t>(c));
  bytes.push_back(0);
  bytes.push_back(kMachineBlockLength);
  bytes.push_back(kMachineType);
  bytes.push_back(values.attributes);
  return bytes;
}
