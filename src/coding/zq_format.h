// The ZQ archive format's constants: magic, type bytes, header limits.
// Kept below every layer that reads, writes or gathers members, so each
// limit has one home.
#pragma once
#include <cstdint>

inline constexpr uint8_t kMagic0 = 'Z';
inline constexpr uint8_t kMagic1 = 'Q';
inline constexpr uint32_t kArchiveHeaderSize = 4;

// Type byte: format version 2 in the high nibble, method code in the low.
inline constexpr uint8_t kTypeCpy = 0x20;
inline constexpr uint8_t kTypeAsc = 0x21;
inline constexpr uint8_t kTypeHsc = 0x22;
inline constexpr uint8_t kTypeDirectory = 0x2E;
inline constexpr uint8_t kTypeSpecial = 0x2F;

inline constexpr uint32_t kFixedHeaderBytes = 17;  // type, sizes, CRC, time
inline constexpr uint32_t kMinHeaderBytes = 22;    // with empty path and name, m = 2
inline constexpr uint32_t kHeaderReadSize = 300;
inline constexpr uint32_t kMaxPathLength = 67;  // longest stored path, with its final "\"
inline constexpr uint32_t kMaxNameLength = 12;
inline constexpr uint8_t kStoredSeparator = 0xFF;
inline constexpr uint8_t kMachineBlockLength = 2;
inline constexpr uint8_t kMachineType = 1;

// What the format's reader accepts, and so all that a writer may produce:
// it takes the sizes as signed 32-bit numbers, keeps a 16-bit count and
// walks the archive with 32-bit positions.
inline constexpr uint32_t kMaxMemberSize = 0x7FFFFFFF;   // 2 GiB - 1
inline constexpr uint32_t kMaxMembers = 0xFFFF;
inline constexpr uint64_t kMaxArchiveSize = 0xFFFFFFFF;  // 4 GiB - 1

// Seconds added to the time since 1970 in the archive time field.
inline constexpr uint32_t kArchiveTimeBias = 14400;
