#include "coding/coding_streams.h"

#include <algorithm>

#include "archive/file_header.h"
#include "archive/format.h"
#include "coding/codec_memory.h"
#include "coding/crc32.h"
#include "driver/driver_state.h"
#include "driver/fatal_error.h"
#include "platform/break_signal.h"
#include "platform/console.h"
#include "platform/file_services.h"

CodingStreams streams;

namespace {

void TrialRefill() {
  uint16_t n = std::min<uint16_t>(kStreamBufferSize, streams.trialBudget);
  streams.trialBudget = static_cast<uint16_t>(streams.trialBudget - n);
  long got = ReadFile(Driver.inputHandle, streams.inputBuffer, n);
  if (got < 0) FatalError(ErrorCode::ReadingError);
  streams.inputRemaining = static_cast<int32_t>(got);
  streams.lastReadCount = static_cast<uint16_t>(got);
  streams.inputPosition = 0;
}

void WriteOut(const uint8_t* data, size_t count) {
  if (WriteFile(Driver.outputHandle, data, count) != static_cast<long>(count)) FatalError(ErrorCode::WriteError);
}

}  // namespace

void ResetStreams(bool unpacking, bool testMode, bool quiet) {
  streams.unpacking = unpacking;
  streams.testMode = testMode;
  streams.quiet = quiet;
  streams.trial = false;
  streams.refill = RefillInput;
  streams.flushEncoded = FlushPacked;
  streams.inputRemaining = 0;
  streams.inputPosition = 0;
  streams.lastReadCount = 0;
  streams.outputCount = 0;
  streams.outputOverrun = false;
}

void RefillInput() {
  long got = ReadFile(Driver.inputHandle, streams.inputBuffer, kStreamBufferSize);
  if (got < 0) FatalError(ErrorCode::ReadingError);
  streams.inputRemaining = static_cast<int32_t>(got);
  streams.lastReadCount = static_cast<uint16_t>(got);
  streams.inputPosition = 0;
  streams.inputTotal += static_cast<uint32_t>(got);
  if (!streams.unpacking) {
    PollProgress(streams.inputTotal);
    Crc32Update(streams.inputBuffer, static_cast<size_t>(got));
  }
}

void FlushPacked() {
  if (streams.outputCount == 0) return;
  WriteOut(streams.outputBuffer, streams.outputCount);
  streams.outputTotal += streams.outputCount;
  streams.outputCount = 0;
}

void FlushUnpacked() {
  Crc32Update(streams.outputBuffer, streams.outputCount);
  PollProgress(streams.outputTotal);
  if (streams.testMode) {
    streams.outputTotal += streams.outputCount;
    streams.outputCount = 0;
  } else {
    FlushPacked();
  }
}

void FlushWindow(uint32_t count) {
  if (count == 0) return;
  PollProgress(streams.outputTotal);
  Crc32Update(streams.workArea, count);
  if (!streams.testMode) WriteOut(streams.workArea, count);
  streams.outputTotal += count;
}

void FlushCountOnly() {
  streams.outputTotal += streams.outputCount;
  streams.outputCount = 0;
}

void PollProgress(uint32_t done) {
  if (breakRequested) FatalError(ErrorCode::Interrupted);
  if (streams.quiet) return;
  uint64_t percentage = Header.originalSize == 0 ? 100 : uint64_t{done} * 100 / Header.originalSize;
  int shown = percentage >= 100 ? 100 : static_cast<int>(percentage);
  char field[4] = {'1', '0', '0', '%'};
  if (shown < 100) {
    field[0] = ' ';
    field[1] = static_cast<char>('0' + shown / 10);
    field[2] = static_cast<char>('0' + shown % 10);
  }
  WriteProgressField(std::string_view(field, 4));
}

void CopyStored(int inputHandle, int outputHandle) {
  Header.type = kTypeCpy;
  streams.outputTotal = 0;
  uint32_t remaining = Header.originalSize;
  for (;;) {
    PollProgress(streams.outputTotal);
    if (remaining == 0) break;
    uint32_t chunk = std::min(kStoredChunk, remaining);
    remaining -= chunk;
    streams.outputTotal += chunk;
    if (ReadFile(inputHandle, streams.workArea, chunk) != static_cast<long>(chunk)) FatalError(ErrorCode::ReadingError);
    if (!streams.testMode && WriteFile(outputHandle, streams.workArea, chunk) != static_cast<long>(chunk))
      FatalError(ErrorCode::WriteError);
    if (!streams.skipCopyCrc) Crc32Update(streams.workArea, chunk);
  }
}

void BeginTrial(uint16_t budget) {
  MarkHeap();
  streams.trial = true;
  streams.refill = TrialRefill;
  streams.flushEncoded = FlushCountOnly;
  streams.trialBudget = budget;
  TrialRefill();
}

void EndTrial() {
  streams.trial = false;
  streams.refill = RefillInput;
  streams.flushEncoded = FlushPacked;
}
