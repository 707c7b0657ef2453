// Packing one file as a member of an add (a, f, u): the method choice and
// its runs, the same on a worker thread and on the main thread. No file is
// packed twice with one method: the first whole-file ASC run is kept while
// HSC runs into a second place that takes no more than ASC's size.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "coding/codec_job.h"
#include "platform/dos_types.h"

// Files up to this size are packed whole with both methods; larger ones
// choose by a trial of each from their middle.
inline constexpr uint32_t kWholeFileLimit = 49152;
inline constexpr uint16_t kTrialBudget = 24576;

// A packed copy of a file larger than this goes to a file, not memory.
inline constexpr uint32_t kInMemoryMemberLimit = 512 * 1024;
// The room of a buffer for a packed copy in memory: a run that makes its
// file larger (then stored) may write a little more than the file holds.
inline constexpr uint32_t kPackedCopyRoom = kInMemoryMemberLimit + kInMemoryMemberLimit / 8;

// The method choice between the two packers. After whole-file runs HSC is
// kept unless it came out larger (a tie keeps HSC); after the trials HSC must
// beat ASC by at least a/128.
inline bool HscWinsWholeRun(uint32_t asc, uint32_t hsc) { return hsc <= asc; }
inline bool HscWinsTrial(uint32_t asc, uint32_t hsc) { return hsc <= asc && asc - hsc >= (asc >> 7); }

// The switches of the run that steer the choice.
struct PackingSwitches {
  uint8_t method = 0;  // 0, or the type of the first digit switch
  bool methodForced = false;
  uint16_t searchDepth = kDefaultSearchDepth;
  uint16_t distanceLimit = kDefaultDistanceLimit;
};

// Whether a file of `size` bytes is packed whole with both methods (then
// two places take runs); else once, after trials or with a forced method.
inline bool PacksWholeTwice(const PackingSwitches& switches, uint32_t size) {
  return !switches.methodForced && (switches.method != 0 || size <= kWholeFileLimit);
}

// Where one run's packed bytes go: memory, or a file from an offset on; a
// write past the capacity of the run fails and says so.
class PackPlace final : public ByteSink {
 public:
  // Memory: `buffer`, emptied, its room kept for the next member.
  void UseMemory(std::vector<uint8_t>& buffer);
  // Memory of the place's own.
  void UseMemory();
  // A file from `base` on. Written through the file's position, which
  // keeps a failure for the report, when `reported` (the main thread);
  // else at offsets, which any thread may do.
  void UseFile(Handle file, uint64_t base, bool reported);
  // The file of `other`, behind the bytes `other` holds when this place
  // starts its run.
  void UseFileBehind(const PackPlace& other);

  bool Write(const uint8_t* data, size_t count) override;
  // For a new run, that may write at most `capacity` bytes.
  void Restart(size_t capacity = SIZE_MAX);

  bool InMemory() const { return file_ == kNoHandle; }
  const std::vector<uint8_t>& memory() const { return memory_ != nullptr ? *memory_ : own_; }
  Handle file() const { return file_; }
  uint64_t base() const { return base_; }
  bool overCapacity() const { return overCapacity_; }

 private:
  std::vector<uint8_t>& Memory() { return memory_ != nullptr ? *memory_ : own_; }

  std::vector<uint8_t>* memory_ = nullptr;  // a place in memory writes here, or in own_
  std::vector<uint8_t> own_;
  Handle file_ = kNoHandle;
  uint64_t base_ = 0;
  bool reported_ = false;
  const PackPlace* behind_ = nullptr;
  size_t position_ = 0;
  size_t capacity_ = SIZE_MAX;
  bool overCapacity_ = false;
};

// What a member's packing showed: a line ("Packing ASC name"), or a
// percentage `repeats` times in a row.
struct PackEvent {
  std::string line;  // empty: a percentage
  unsigned percentage = 0;
  uint32_t repeats = 0;
};

// How the main thread shows a packing as it goes; a worker shows nothing
// and leaves its events to be replayed.
struct PackEcho {
  void (*line)(const std::string& text) = nullptr;
  // Break poll and live percentage (either may be null).
  CodecHooks hooks;
};

// One file's packing: what it reads, where its runs go, and what came out.
struct MemberPacking {
  std::string name;
  uint32_t size = 0;  // as gathered: the percentages' base
  Handle input = kNoHandle;
  bool reported = false;  // reads through the file's position, keeping a failure for the report
  const uint8_t* inputBytes = nullptr;  // when set, the member's `size` bytes, read instead of a file
  PackPlace places[2];    // the first run's, and the HSC run's of the whole-file pair
  std::vector<PackEvent> events;

  int chosen = 0;  // which place holds the member's bytes
  uint8_t type = 0;
  uint32_t originalSize = 0;
  uint32_t crc = 0;
  uint32_t packedSize = 0;
};

// Chooses the method and packs the member's file into its places, falling
// back to CPY when packing does not pay: a forced method packs once; both
// methods whole (two digit switches, or a file of at most kWholeFileLimit
// bytes); else trials from the middle, then the winner. The events are
// those of packing one run after another: when HSC lost, what its full run
// would have shown and then ASC's run again. The job's hooks stay as they were.
CodecResult PackMember(CodecJob& job, MemberPacking& member, const PackingSwitches& switches, const PackEcho& echo);
