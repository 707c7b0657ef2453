// Testing the members of an archive on worker threads, ahead of the main
// thread, which walks the headers and shows each member's lines and verdict
// in archive order. A worker reads the member's packed bytes from its own
// offset in the archive and unpacks them to a count only; what the member's
// run showed (its percentages) is kept to be shown when its turn comes.
#pragma once
#include <cstdint>
#include <vector>

#include "archive/worker_crew.h"
#include "coding/codec_job.h"
#include "platform/dos_types.h"

class TestedMember final : public AheadTask {
 public:
  TestedMember(uint8_t type, uint32_t dataStart, uint32_t size) : type_(type), dataStart_(dataStart), size_(size) {}
  void Run(CodecJob& job) override;

  // Once run: what the run gave, the CRC register as it ended, the bytes
  // produced and the percentages shown on the way.
  CodecResult result = CodecResult::Ok;
  uint32_t crc = 0;
  uint32_t outputTotal = 0;
  std::vector<unsigned> percentages;

 private:
  uint8_t type_;
  uint32_t dataStart_;
  uint32_t size_;
};

// Starts `threads` workers reading `archive`, polling the break through
// the driver's hooks; main thread.
void StartTestingAhead(unsigned threads, Handle archive, bool quiet, const CodecHooks& driverHooks);
void PostTestedMember(TestedMember& member);
bool TestedMemberDone(TestedMember& member);
void WaitForTestedMember(TestedMember& member);
// Stops and joins the workers. Safe at any time on the main thread, also
// when none were started.
void StopTestingAhead();
