// The single byte path between files and the packing methods: buffered
// input and output with running CRC-32, byte counts, the progress field and
// break poll, the stored copy, and the trial mode.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint16_t kStreamBufferSize = 4096;
inline constexpr size_t kWorkAreaSize = 32768;
inline constexpr uint32_t kStoredChunk = 31200;
inline constexpr int kEndOfInput = -1;

struct CodingStreams {
  uint8_t inputBuffer[kStreamBufferSize];
  int32_t inputRemaining = 0;  // goes below 0 once the end has been reported
  uint16_t inputPosition = 0;
  uint16_t lastReadCount = 0;  // 0: the input has ended
  uint8_t outputBuffer[kStreamBufferSize];
  uint16_t outputCount = 0;
  uint32_t outputTotal = 0;
  uint32_t inputTotal = 0;
  uint16_t trialBudget = 0;
  bool skipCopyCrc = false;
  bool unpacking = false;  // the command unpacks: refills neither checksum nor show progress
  bool testMode = false;   // flushes count instead of writing
  bool quiet = false;      // no percentage field (the break is still polled)
  bool trial = false;      // trial refill and count-only flushes
  // Set by an unpacker that reached the member's original size before its
  // end symbol; the member is then reported as damaged.
  bool outputOverrun = false;
  void (*refill)() = nullptr;       // RefillInput or the trial refill
  void (*flushEncoded)() = nullptr;  // FlushPacked or FlushCountOnly
  alignas(64) uint8_t workArea[kWorkAreaSize];
};
extern CodingStreams streams;

// Resets the mode fields and hooks (unpacking, testMode, quiet from the caller).
void ResetStreams(bool unpacking, bool testMode, bool quiet);

void RefillInput();
void FlushPacked();
void FlushUnpacked();
void FlushWindow(uint32_t count);  // the first count bytes of workArea
void FlushCountOnly();
void PollProgress(uint32_t done);
void CopyStored(int inputHandle, int outputHandle);
void BeginTrial(uint16_t budget);
void EndTrial();

// A byte 0..255 of the input, or kEndOfInput.
inline int GetByte() {
  if (--streams.inputRemaining >= 0) return streams.inputBuffer[streams.inputPosition++];
  if (streams.lastReadCount == 0) return kEndOfInput;
  streams.refill();
  if (--streams.inputRemaining >= 0) return streams.inputBuffer[streams.inputPosition++];
  return kEndOfInput;
}

// Appends a packed byte; a full buffer goes out through the encoder's flush.
inline void PutPackedByte(uint8_t b) {
  streams.outputBuffer[streams.outputCount++] = b;
  if (streams.outputCount == kStreamBufferSize) streams.flushEncoded();
}

// Appends an unpacked byte; a full buffer goes out through FlushUnpacked.
inline void PutByte(uint8_t b) {
  streams.outputBuffer[streams.outputCount++] = b;
  if (streams.outputCount == kStreamBufferSize) FlushUnpacked();
}

// The next packed byte for the decoder: straight from the input buffer,
// refilled when dry, 0xFF once the file has no more bytes.
inline uint8_t NextPackedByte() {
  if (streams.inputRemaining > 0) {
    --streams.inputRemaining;
    return streams.inputBuffer[streams.inputPosition++];
  }
  RefillInput();
  if (streams.inputRemaining <= 0) {
    streams.inputRemaining = 0;
    return 0xFF;
  }
  --streams.inputRemaining;
  return streams.inputBuffer[streams.inputPosition++];
}
