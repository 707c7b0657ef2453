// A member header as read or about to be written, and where a run's walk of
// an archive stands.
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
  uint64_t position = 0;     // where the walk reads the next header
  uint64_t headerStart = 0;  // of the member read last; 64-bit: an archive past 4 GiB is walked to its end
  uint16_t memberCount = 0;  // as read, and the rewrite's running count
  uint32_t membersWritten = 0;  // the members of the archive being written: its count
  bool existed = false;  // the add flow rebuilds an existing archive
  // Reading: the count the header announced, the members read so far, the
  // end of the file, and, with salvage (switch k), the damaged bytes the
  // walk skipped.
  uint16_t announced = 0;
  uint32_t membersRead = 0;
  uint64_t end = 0;
  bool salvage = false;
  uint64_t skippedBytes = 0;
  // The region the last read skipped (length 0: none), for the flow to tell
  // where its lines stand.
  uint64_t skipFrom = 0;
  uint64_t skipLength = 0;
};
