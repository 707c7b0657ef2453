// The files gathered for the add commands, in packing order. Entries are
// appended by GatherFiles and never removed; the add flow only changes
// their state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_types.h"

inline constexpr uint8_t kStateToAdd = 0;   // still to add
inline constexpr uint8_t kStateStored = 1;  // stored in this run
inline constexpr uint8_t kStateKept = 2;    // a member of the archive stands for it

struct FileEntry {
  std::string name;       // directory part of the finding mask + the file's name
  uint8_t dirLength = 0;  // length of that directory part at the front of name
  uint8_t state = kStateToAdd;
  uint8_t attributes = 0;
  DosDateTime dosDateTime = 0;
  uint32_t size = 0;
  uint64_t changeMark = 0;  // the host's change mark when gathered (m)
};

struct FileListState {
  std::vector<FileEntry> entries;
};

extern FileListState Files;
