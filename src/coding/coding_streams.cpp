/*
 * Moves a run's bytes from source to sink through the buffers in CodingStreams, keeping the CRC
 * register and the totals in step. Refills and flushes share those fields with the inline byte
 * functions, which call them when a buffer runs dry or full. Failures and breaks are thrown as
 * CodecStop, so the packing loops need no checks of their own; CopyStored catches them itself
 * through CodecRun.
 */
#include "coding/coding_streams.h"

#include <algorithm>
#include <new>

#include "coding/crc32.h"
#include "platform/file_services.h"

namespace {

[[noreturn]] void Stop(CodecResult result) { throw CodecStop{result}; }

long ReadInto(CodingStreams& s, uint8_t* buffer, size_t count) {
  const long got = s.source->Read(buffer, count);
  if (got < 0) Stop(CodecResult::ReadError);
  return got;
}

void WriteOut(CodingStreams& s, const uint8_t* data, size_t count) {
  if (!s.sink->Write(data, count)) Stop(CodecResult::WriteError);
}

}  // namespace

namespace streams_detail {

// Each refill is paid from the budget: 5000 gives reads of 4096, then 904, then 0. The last leaves
// lastReadCount at 0, which GetByte takes as the end of input. CRC and inputTotal stay untouched.
void TrialRefill(CodingStreams& s) {
  const uint16_t n = std::min<uint16_t>(kStreamBufferSize, s.trialBudget);
  s.trialBudget = static_cast<uint16_t>(s.trialBudget - n);
  const long got = ReadInto(s, s.inputBuffer, n);
  s.inputRemaining = static_cast<int32_t>(got);
  s.lastReadCount = static_cast<uint16_t>(got);
  s.inputPosition = 0;
}

}  // namespace streams_detail

void ResetStreams(CodingStreams& s, bool unpacking, bool testMode) {
  s.unpacking = unpacking;
  s.testMode = testMode;
  s.trial = false;
  s.inputRemaining = 0;
  s.inputPosition = 0;
  // With this at 0, GetByte reports the end at once, so a refill or BeginTrial must come before
  // its first call. NextPackedByte refills by itself.
  s.lastReadCount = 0;
  s.outputCount = 0;
}

void RefillInput(CodingStreams& s) {
  const long got = ReadInto(s, s.inputBuffer, kStreamBufferSize);
  s.inputRemaining = static_cast<int32_t>(got);
  s.lastReadCount = static_cast<uint16_t>(got);
  s.inputPosition = 0;
  s.inputTotal += static_cast<uint32_t>(got);
  // The CRC covers the original bytes: the input when packing, but the output when unpacking,
  // where the flushes fold it.
  if (!s.unpacking) {
    PollProgress(s, s.inputTotal);
    s.crc = Crc32Fold(s.crc, s.inputBuffer, static_cast<size_t>(got));
  }
}

void FlushPacked(CodingStreams& s) {
  if (s.outputCount == 0) return;
  WriteOut(s, s.outputBuffer, s.outputCount);
  s.outputTotal += s.outputCount;
  s.outputCount = 0;
}

void FlushUnpacked(CodingStreams& s) {
  s.crc = Crc32Fold(s.crc, s.outputBuffer, s.outputCount);
  // Polled before this buffer is added, so the percentage covers earlier flushes only.
  PollProgress(s, s.outputTotal);
  if (s.testMode) {
    s.outputTotal += s.outputCount;
    s.outputCount = 0;
  } else {
    FlushPacked(s);
  }
}

// Leaves outputBuffer and outputCount alone.
void FlushWindow(CodingStreams& s, uint32_t count) {
  if (count == 0) return;
  PollProgress(s, s.outputTotal);
  s.crc = Crc32Fold(s.crc, s.workArea, count);
  if (!s.testMode) WriteOut(s, s.workArea, count);
  s.outputTotal += count;
}

void FlushCountOnly(CodingStreams& s) {
  s.outputTotal += s.outputCount;
  s.outputCount = 0;
}

void PollProgress(CodingStreams& s, uint32_t done) {
  const CodecHooks& hooks = s.hooks;
  if (hooks.breakRequested != nullptr && hooks.breakRequested(hooks.context)) Stop(CodecResult::Interrupted);
  if (s.quiet || hooks.showProgress == nullptr) return;
  // Widened to 64 bits because done * 100 would overflow 32 bits from 42,949,673 on. An empty
  // member counts as complete.
  const uint64_t percentage = s.sizeLimit == 0 ? 100 : uint64_t{done} * 100 / s.sizeLimit;
  hooks.showProgress(hooks.context, percentage >= 100 ? 100u : static_cast<unsigned>(percentage));
}

CodecResult CopyStored(CodingStreams& s) {
  // A long copy reads whole blocks of chunks into the long-copy buffer, but
  // polls, counts, checksums and writes chunk by chunk as ever, so that its
  // percentages and breaks come where they always did.
  uint8_t* buffer = s.workArea;
  uint32_t block = kStoredChunk;
  if (s.sizeLimit > kStoredChunk) {
    if (s.longCopyBuffer == nullptr) s.longCopyBuffer.reset(new (std::nothrow) uint8_t[kLongCopyBlock]);
    if (s.longCopyBuffer != nullptr) {
      buffer = s.longCopyBuffer.get();
      block = kLongCopyBlock;
    }
  }
  return CodecRun([&] {
    s.outputTotal = 0;
    uint32_t remaining = s.sizeLimit;
    uint32_t held = 0, used = 0;  // bytes of the block read, and taken
    for (;;) {
      PollProgress(s, s.outputTotal);
      if (remaining == 0) break;
      const uint32_t chunk = std::min(kStoredChunk, remaining);
      // A block holds whole chunks, so no chunk straddles two reads. For 70000 bytes through the
      // long buffer, one read serves chunks of 31200, 31200 and 7600, polled at 0, 44, 89 and
      // finally 100 percent.
      if (used == held) {
        const uint32_t want = std::min(block, remaining);
        const long got = s.source->Read(buffer, want);
        if (got < 0) Stop(CodecResult::ReadError);
        // Unpacking, a short read is a member cut short: what there is
        // comes out, and the member is damaged, as a cut packed stream is.
        // A file being stored that has shrunk cannot be read as gathered.
        if (got != static_cast<long>(want) && !s.unpacking) Stop(CodecResult::ReadError);
        held = static_cast<uint32_t>(got);
        used = 0;
      }
      remaining -= chunk;
      // If unpacking got 40000 of 70000 bytes, the second chunk has only 8800 left: they are
      // written and checksummed before the run ends as Damaged.
      const uint32_t done = std::min(chunk, held - used);
      s.outputTotal += done;
      if (!s.testMode) WriteOut(s, buffer + used, done);
      if (!s.skipCopyCrc) s.crc = Crc32Fold(s.crc, buffer + used, done);
      used += done;
      if (done != chunk) return CodecResult::Damaged;
    }
    return CodecResult::Ok;
  });
}

void BeginTrial(CodingStreams& s, uint16_t budget) {
  s.trial = true;
  s.trialBudget = budget;
  streams_detail::TrialRefill(s);
}

// Clears only the mode; the buffers and counts keep what the trial left in them.
void EndTrial(CodingStreams& s) { s.trial = false; }
