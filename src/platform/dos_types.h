// DOS-level types shared by every file service: handles, attributes, dates.
#pragma once
#include <cstdint>
#include <string>

#include "platform/file_identity.h"

using Handle = int;
inline constexpr Handle kNoHandle = -1;

// DOS attribute byte.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

// The attributes a host file or directory shows as: the archive bit on
// files, read-only when the owner may not write it.
inline constexpr uint8_t DosAttributesFor(bool directory, bool ownerWritable) {
  return static_cast<uint8_t>((directory ? kAttrDirectory : kAttrArchive) | (ownerWritable ? 0 : kAttrReadOnly));
}

// Search filters used by the walks.
inline constexpr uint8_t kSearchFiles = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
inline constexpr uint8_t kSearchAll = kSearchFiles | kAttrDirectory;
inline constexpr uint8_t kSearchEverything = kSearchAll | kAttrVolume;

// DOS date in the high half, DOS time in the low half.
using DosDateTime = uint32_t;

inline constexpr uint16_t DosDate(DosDateTime v) { return static_cast<uint16_t>(v >> 16); }
inline constexpr uint16_t DosTime(DosDateTime v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline constexpr DosDateTime MakeDosDateTime(uint16_t date, uint16_t time) {
  return (static_cast<uint32_t>(date) << 16) | time;
}

// One entry of a directory search.
struct DirEntry {
  std::string name;  // DOS 8.3 name, upper case
  uint8_t attributes = 0;
  DosDateTime dateTime = 0;
  uint32_t size = 0;
  std::string hostName;  // its name on the host, in the folder searched
  HostStamp stamp;       // of the file it is (a link: the file it leads to)
};
