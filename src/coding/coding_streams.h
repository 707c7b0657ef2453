// The single byte path between files and the packing methods: buffered
// input and output with running CRC-32, byte counts, the progress field and
// break poll, the stored copy, and the trial mode. All of it belongs to one
// codec run's job record (coding/codec_job.h); nothing here is global, so
// any number of jobs may run at once on different threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "coding/processor_forms.h"
#include "platform/file_services.h"

inline constexpr uint16_t kStreamBufferSize = 4096;
inline constexpr size_t kWorkAreaSize = 32768;
inline constexpr uint32_t kStoredChunk = 31200;
// What a long stored copy reads at once: the whole chunks within the host's
// long-copy read (kLongCopyChunk, platform/file_services.h), some 1 MiB.
inline constexpr uint32_t kLongCopyBlock = static_cast<uint32_t>(kLongCopyChunk / kStoredChunk * kStoredChunk);
inline constexpr int kEndOfInput = -1;

// How a codec run ended. Ok and Damaged leave the output complete as far as
// it goes; the others stop the run where they happen.
enum class CodecResult : uint8_t { Ok, ReadError, WriteError, Interrupted, OutOfMemory, Damaged };

// Where a run reads from: a file, memory, or anything else. Called once per
// buffer (4 KiB, or a stored-copy chunk), never per byte.
class ByteSource {
 public:
  // Up to count bytes into buffer: the number obtained (0 at the end), or
  // -1 when the read failed.
  virtual long Read(uint8_t* buffer, size_t count) = 0;

 protected:
  ~ByteSource() = default;
};

// Where a run writes to.
class ByteSink {
 public:
  // False unless all count bytes were stored.
  virtual bool Write(const uint8_t* data, size_t count) = 0;

 protected:
  ~ByteSink() = default;
};

// What the program lets a run report and be stopped by. Either may be null.
struct CodecHooks {
  void* context = nullptr;
  // Polled at refills, unpacked-data flushes and stored-copy chunks; true
  // ends the run with Interrupted.
  bool (*breakRequested)(void* context) = nullptr;
  // Shows the share done, 0..100, in the progress field; not called while
  // the streams are quiet.
  void (*showProgress)(void* context, unsigned percentage) = nullptr;
};

struct CodingStreams {
  ByteSource* source = nullptr;
  ByteSink* sink = nullptr;
  uint8_t inputBuffer[kStreamBufferSize];
  int32_t inputRemaining = 0;  // goes below 0 once the end has been reported
  uint16_t inputPosition = 0;
  uint16_t lastReadCount = 0;  // 0: the input has ended
  uint8_t outputBuffer[kStreamBufferSize];
  uint16_t outputCount = 0;
  uint32_t outputTotal = 0;
  uint32_t inputTotal = 0;
  uint32_t crc = 0;  // the running CRC-32 register; preset and inverted by the callers
  // The member's original size: the base of the percentage, the byte count
  // of a stored copy, and the bound of an unpacker's output.
  uint32_t sizeLimit = 0;
  uint16_t trialBudget = 0;
  bool skipCopyCrc = false;
  bool unpacking = false;  // refills neither checksum nor show progress
  bool testMode = false;   // flushes count instead of writing
  bool quiet = false;      // no percentage field (the break is still polled)
  bool trial = false;      // trial refill and count-only flushes
  CodecHooks hooks;
  alignas(64) uint8_t workArea[kWorkAreaSize];
  // The stored copy's read buffer for copies longer than kStoredChunk
  // (kLongCopyBlock bytes): taken at the first such copy and kept for the
  // job's later ones; when it cannot be had, the copy goes through workArea.
  std::unique_ptr<uint8_t[]> longCopyBuffer;
};

// Thrown by the stream operations when a run must stop; caught at every
// codec entry point (CodecRun) and turned into its result. Never escapes the
// coding layers.
struct CodecStop {
  CodecResult result;
};

// Runs one codec body and returns how it ended; memory a sink could not
// get ends it as exhausted work memory does.
template <typename Body>
CodecResult CodecRun(Body&& body) {
  try {
    return body();
  } catch (const CodecStop& stop) {
    return stop.result;
  } catch (const std::bad_alloc&) {
    return CodecResult::OutOfMemory;
  }
}

// Resets buffers, counts and modes for a new command (or a new member).
void ResetStreams(CodingStreams& s, bool unpacking, bool testMode);

void RefillInput(CodingStreams& s);
void FlushPacked(CodingStreams& s);
void FlushUnpacked(CodingStreams& s);
void FlushWindow(CodingStreams& s, uint32_t count);  // the first count bytes of workArea
void FlushCountOnly(CodingStreams& s);
void PollProgress(CodingStreams& s, uint32_t done);
// Copies sizeLimit bytes from the source to the sink (counts only in test
// mode) in chunks of kStoredChunk, each polled, written and checksummed in
// turn; read through workArea, or when there is more than a chunk, in
// blocks of kLongCopyBlock through longCopyBuffer. A source that ends early
// is a read error, but when unpacking, where it is a member cut short:
// Damaged, after the bytes there were.
CodecResult CopyStored(CodingStreams& s);
void BeginTrial(CodingStreams& s, uint16_t budget);
void EndTrial(CodingStreams& s);

namespace streams_detail {
void TrialRefill(CodingStreams& s);
}

// A byte 0..255 of the input, or kEndOfInput.
inline int GetByte(CodingStreams& s) {
  if (--s.inputRemaining >= 0) return s.inputBuffer[s.inputPosition++];
  if (s.lastReadCount == 0) return kEndOfInput;
  if (s.trial) {
    streams_detail::TrialRefill(s);
  } else {
    RefillInput(s);
  }
  if (--s.inputRemaining >= 0) return s.inputBuffer[s.inputPosition++];
  return kEndOfInput;
}

// The input buffer's unread part, for a loop that keeps it in registers
// between the refills that GetByte makes.
struct InputCursor {
  const uint8_t* next;
  const uint8_t* end;
};

inline InputCursor TakeInput(CodingStreams& s) {
  const uint8_t* next = s.inputBuffer + s.inputPosition;
  return {next, next + (s.inputRemaining > 0 ? s.inputRemaining : 0)};
}

inline void ReturnInput(CodingStreams& s, InputCursor in) {
  s.inputPosition = static_cast<uint16_t>(in.next - s.inputBuffer);
  s.inputRemaining = static_cast<int32_t>(in.end - in.next);
}

// GetByte through the cursor.
[[VARK_HOT_INLINE]] inline int NextByte(CodingStreams& s, InputCursor& in) {
  if (in.next != in.end) [[likely]]
    return *in.next++;
  ReturnInput(s, in);
  const int c = GetByte(s);
  in = TakeInput(s);
  return c;
}

// The encoder's flush: written, or only counted in a trial.
inline void FlushEncoded(CodingStreams& s) {
  if (s.trial) {
    FlushCountOnly(s);
  } else {
    FlushPacked(s);
  }
}

// Appends a packed byte; a full buffer goes out through the encoder's flush.
inline void PutPackedByte(CodingStreams& s, uint8_t b) {
  s.outputBuffer[s.outputCount++] = b;
  if (s.outputCount == kStreamBufferSize) FlushEncoded(s);
}

// Appends an unpacked byte; a full buffer goes out through FlushUnpacked.
inline void PutByte(CodingStreams& s, uint8_t b) {
  s.outputBuffer[s.outputCount++] = b;
  if (s.outputCount == kStreamBufferSize) FlushUnpacked(s);
}

// The next packed byte for the decoder: straight from the input buffer,
// refilled when dry, 0xFF once the input has no more bytes.
inline uint8_t NextPackedByte(CodingStreams& s) {
  if (s.inputRemaining > 0) {
    --s.inputRemaining;
    return s.inputBuffer[s.inputPosition++];
  }
  RefillInput(s);
  if (s.inputRemaining <= 0) {
    s.inputRemaining = 0;
    return 0xFF;
  }
  --s.inputRemaining;
  return s.inputBuffer[s.inputPosition++];
}
