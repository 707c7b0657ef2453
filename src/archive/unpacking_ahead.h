// Unpacking the members of an archive on worker threads, ahead of the main
// thread, which walks the headers, asks, creates the files and shows each
// member's lines and verdict in archive order. A worker reads the member's
// packed bytes from its own offset in the archive and unpacks them to a
// count (testing) or into memory (extracting); it creates no file, so a
// question answered later finds nothing done that it has to undo. What the
// member's run showed (its percentages) is kept to be shown in its turn.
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

class UnpackedMember final : public AheadTask {
 public:
  UnpackedMember(uint8_t type, uint64_t dataStart, uint32_t size, bool keepBytes)
      : type_(type), dataStart_(dataStart), size_(size), keepBytes_(keepBytes) {}
  void Run(CodecJob& job) override;

  // Once run: what the run gave, the CRC register as it ended, the bytes
  // produced (kept only when extracting) and the percentages shown on the way.
  CodecResult result = CodecResult::Ok;
  uint32_t crc = 0;
  uint32_t outputTotal = 0;
  std::vector<uint8_t> bytes;
  std::vector<unsigned> percentages;

 private:
  uint8_t type_;
  uint64_t dataStart_;
  uint32_t size_;
  bool keepBytes_;
};

// Starts `threads` workers reading `archive`, polling the break through
// the driver's hooks; main thread.
void StartUnpackingAhead(unsigned threads, Handle archive, bool quiet, const CodecHooks& driverHooks);
// A member of `weight` is unpacked before lighter ones waiting.
void PostUnpackedMember(UnpackedMember& member, uint64_t weight);
bool UnpackedMemberDone(UnpackedMember& member);
void WaitForUnpackedMember(UnpackedMember& member);
// Stops and joins the workers. Safe at any time on the main thread, also
// when none were started.
void StopUnpackingAhead();
