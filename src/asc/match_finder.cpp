#include "asc/match_finder.h"

#include "coding/codec_memory.h"

// Chain links are never cleared: the counts bound every walk to live
// positions, so stale links are never followed. Heads are, since a new
// link is built from its head's link, which must lie inside the table.
static_assert(kChainParagraphs + kBucketParagraphs <= kArenaParagraphs);

void MatchFinder::Start(CodecJob& job) {
  streams = &job.streams;
  searchDepth = job.searchDepth;
  links = static_cast<ChainLink*>(Allocate(job.memory, kChainParagraphs));
  bucketCount = static_cast<uint16_t*>(Allocate(job.memory, kBucketParagraphs));
  bucketHead = bucketCount + kHashSize;
  std::memset(bucketCount, 0, 2 * kHashSize * sizeof(uint16_t));
  liveCount = 0;
  currentPos = 0;
  unsigned count = 0;
  for (; count < kLookaheadSize; ++count) {
    const int byte = GetByte(*streams);
    if (byte == kEndOfInput) break;
    window[count] = static_cast<uint8_t>(byte);
  }
  lookahead = static_cast<uint16_t>(count);
  fillPos = kLookaheadSize;
  matchLength = 2;
  matchDistance = 0;
  currentByte = kEndOfInput;
}
