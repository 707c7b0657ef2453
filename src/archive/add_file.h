// Adding one gathered file as a member, and how a member of an existing
// archive compares with the gathered files.
#pragma once
#include <cstdint>

#include "select/file_list.h"

// Packs the entry's file into Driver.outputHandle at its current position:
// chooses the method, falls back to CPY when packing does not pay, writes
// the header behind the data. Afterwards the member is complete, the output
// stands at its end, Archive.memberCount is one higher, the entry's state is 1.
void AddFile(FileEntry& entry);

// Files up to this size are packed whole with both methods; larger ones
// choose by a trial of each from their middle.
inline constexpr uint32_t kWholeFileLimit = 49152;
inline constexpr uint16_t kTrialBudget = 24576;

// The method choice between the two packers. After whole-file runs HSC is
// kept unless it came out larger (a tie keeps HSC); after the trials HSC must
// beat ASC by at least a/128.
inline bool HscWinsWholeRun(uint32_t asc, uint32_t hsc) { return hsc <= asc; }
inline bool HscWinsTrial(uint32_t asc, uint32_t hsc) { return hsc <= asc && asc - hsc >= (asc >> 7); }

enum class Comparison { Identical, Newer, Older, None };

struct GatheredMatch {
  Comparison result = Comparison::None;
  FileEntry* entry = nullptr;
};

// The gathered file that stands for the member in Header, and how they compare.
GatheredMatch FindGatheredFile();

// The a/f/u decision for the member in Header: true to replace it by the
// returned entry; false to keep it (possibly marking the entry as kept).
bool ReplaceMember(GatheredMatch& match);
