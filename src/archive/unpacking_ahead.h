// Unpacking the members of an archive on worker threads, ahead of the main
// thread, which walks the headers, asks, creates the files and shows each
// member's lines and verdict in archive order. A worker reads the member's
// packed bytes from its own offset in the archive and unpacks them to a
// count (testing) or into the crew's ring of held bytes (extracting); it
// creates no file, so a question answered later finds nothing done that it
// has to undo. What the member's run showed (its percentages) is kept to be
// shown in its turn.
#pragma once
#include <cstdint>
#include <vector>

#include "archive/worker_crew.h"
#include "coding/codec_job.h"
#include "platform/dos_types.h"

// The largest member unpacked into memory ahead; a larger one is unpacked
// on the main thread straight into its file.
inline constexpr uint32_t kUnpackAheadLimit = 8u << 20;
// The unpacked bytes held ahead at once, per worker (at least one member of
// the largest size is let through).
inline constexpr uint64_t kUnpackAheadBytesPerWorker = 4u << 20;

// One percentage shown `repeats` times in a row.
struct ProgressRun {
  unsigned percentage = 0;
  uint32_t repeats = 0;
};

class UnpackedMember final : public AheadTask {
 public:
  UnpackedMember(uint8_t type, uint64_t dataStart, uint32_t size, bool keepBytes)
      : type_(type), dataStart_(dataStart), size_(size), keepBytes_(keepBytes) {}
  void Run(CodecJob& job) override;

  // Once run: what the run gave (result), the CRC register as it ended, the
  // count of bytes produced and, when extracting, the bytes themselves
  // (held() of them), and the percentages shown on the way.
  uint32_t crc = 0;
  uint32_t outputTotal = 0;
  const uint8_t* bytes() const { return room_; }
  size_t held() const { return held_; }
  std::vector<ProgressRun> progress;

 private:
  friend bool PostUnpackedMember(UnpackedMember& member, uint64_t weight);
  friend void ReleaseUnpackedMember(UnpackedMember& member);
  static void Record(void* self, unsigned percentage);  // the run's progress hook

  uint8_t type_;
  uint64_t dataStart_;
  uint32_t size_;
  bool keepBytes_;
  uint8_t* room_ = nullptr;  // in the crew's ring, while the member holds it
  size_t held_ = 0;
};

// Starts up to `threads` workers reading `archive`, polling the break
// through the driver's hooks, with a ring for the bytes held ahead when
// `keepBytes` (its capacity: kUnpackAheadBytesPerWorker for each worker
// started, kUnpackAheadLimit at least); main thread. The number of workers
// started: none when the host has no threads or memory for them, and then
// the main thread does everything.
unsigned StartUnpackingAhead(unsigned threads, Handle archive, bool quiet, bool keepBytes,
                             const CodecHooks& driverHooks);
// Posts a member, to be unpacked before lighter ones waiting. A member whose
// bytes are kept first takes room for them in the ring: false, and nothing
// posted, while the ring has not as much free; members posted earlier must
// be released first.
bool PostUnpackedMember(UnpackedMember& member, uint64_t weight);
bool UnpackedMemberDone(UnpackedMember& member);
void WaitForUnpackedMember(UnpackedMember& member);
// Waits for a posted member to be done with its room and gives the room
// back; members are released in the order they were posted.
void ReleaseUnpackedMember(UnpackedMember& member);
// Stops and joins the workers and frees their memory. Safe at any time on
// the main thread, also when none were started.
void StopUnpackingAhead();
