#include <cstring>

#include "asc/asc.h"
#include "asc/asc_model.h"
#include "coding/arithmetic_coder.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"

namespace {

constexpr unsigned kWindowSize = 32768;  // a power of two: source indices wrap by mask
static_assert(kWindowSize <= kWorkAreaSize);

// Copies length bytes from distance + 1 back, in increasing order so that
// an overlapping run repeats itself. Returns the new write position.
inline unsigned CopyMatch(CodingStreams& s, uint8_t* window, unsigned pos, unsigned distance, unsigned length) {
  unsigned source = (pos - 1 - distance) & (kWindowSize - 1);
  if (pos + length < kWindowSize && source + length <= kWindowSize) {
    uint8_t* out = window + pos;
    const uint8_t* in = window + source;
    if (source > pos || source + length <= pos) {  // the runs do not overlap
      std::memcpy(out, in, length);
    } else if (distance == 0) {
      std::memset(out, *in, length);
    } else {
      for (unsigned i = 0; i < length; ++i) out[i] = in[i];
    }
    return pos + length;
  }
  for (; length > 0; --length) {
    window[pos] = window[source];
    source = (source + 1) & (kWindowSize - 1);
    if (++pos == kWindowSize) {
      FlushWindow(s, kWindowSize);
      pos = 0;
    }
  }
  return pos;
}

// Output never goes past the member's original size, so a damaged stream
// can neither fill the disk nor run forever; the overrun marks it damaged.
CodecResult UnpackBody(CodecJob& job) {
  CodingStreams& s = job.streams;
  ArithmeticCoder& c = job.coder;
  uint8_t* const window = s.workArea;
  RefillInput(s);
  AscModel model;
  model.Reset();
  StartDecoding(c);
  unsigned pos = 0;
  uint32_t remaining = s.sizeLimit;
  bool damaged = false;
  for (;;) {
    const AscKind kind = model.DecodeKind(c);
    if (kind == AscKind::End) break;
    if (remaining == 0) {
      damaged = true;
      break;
    }
    if (kind == AscKind::Literal) {
      const int byte = model.DecodeLiteral(c);
      if (byte < 0) {
        damaged = true;
        break;
      }
      window[pos] = static_cast<uint8_t>(byte);
      --remaining;
      if (++pos == kWindowSize) {
        FlushWindow(s, kWindowSize);
        pos = 0;
      }
    } else {
      AscMatch match;
      if (!model.DecodeMatch(c, match)) {
        damaged = true;
        break;
      }
      unsigned length = match.length;
      if (length > remaining) {
        length = remaining;
        damaged = true;
      }
      pos = CopyMatch(s, window, pos, match.distance, length);
      remaining -= length;
      if (damaged) break;
    }
  }
  FlushWindow(s, pos);
  return damaged ? CodecResult::Damaged : CodecResult::Ok;
}

}  // namespace

CodecResult UnpackAsc(CodecJob& job) {
  MarkHeap(job.memory);
  const CodecResult result = CodecRun([&] { return UnpackBody(job); });
  ReleaseAll(job.memory);
  return result;
}
