// The current member: one in-memory FileHeader, global to the program, and
// the reading state kept beside it.
#pragma once
#include <cstdint>
#include <string>

struct FileHeader {
  uint8_t type = 0;
  uint32_t packedSize = 0;
  uint32_t originalSize = 0;  // also the byte count of a plain copy
  uint32_t crc = 0;           // doubles as the running CRC-32 register
  uint32_t time = 0;
  uint8_t headerLength = 0;
  uint8_t machineType = 0;
  uint8_t attributes = 0;
  std::string path;  // "\" separators, ends in "\" when not empty
  std::string name;
};

struct ArchiveState {
  uint64_t headerStart = 0;  // 64-bit: an archive past 4 GiB is walked to its end
  uint16_t memberCount = 0;  // as read, and the rewrite's running count
  uint32_t membersWritten = 0;  // the members of the archive being written: its count
  bool existed = false;  // the add flow rebuilds an existing archive
};

extern FileHeader Header;
extern ArchiveState Archive;
