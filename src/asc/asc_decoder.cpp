#include <cstring>

#include "archive/file_header.h"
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
inline unsigned CopyMatch(uint8_t* window, unsigned pos, unsigned distance, unsigned length) {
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
      FlushWindow(kWindowSize);
      pos = 0;
    }
  }
  return pos;
}

}  // namespace

// Output never goes past the member's original size, so a damaged stream
// can neither fill the disk nor run forever; the overrun marks it damaged.
void UnpackAsc() {
  uint8_t* const window = streams.workArea;
  RefillInput();
  ascModel.Reset();
  StartDecoding();
  unsigned pos = 0;
  uint32_t remaining = Header.originalSize;
  for (;;) {
    const AscKind kind = ascModel.DecodeKind();
    if (kind == AscKind::End) break;
    if (remaining == 0) {
      streams.outputOverrun = true;
      break;
    }
    if (kind == AscKind::Literal) {
      const int byte = ascModel.DecodeLiteral();
      if (byte < 0) {
        streams.outputOverrun = true;
        break;
      }
      window[pos] = static_cast<uint8_t>(byte);
      --remaining;
      if (++pos == kWindowSize) {
        FlushWindow(kWindowSize);
        pos = 0;
      }
    } else {
      AscMatch match;
      if (!ascModel.DecodeMatch(match)) {
        streams.outputOverrun = true;
        break;
      }
      unsigned length = match.length;
      if (length > remaining) {
        length = remaining;
        streams.outputOverrun = true;
      }
      pos = CopyMatch(window, pos, match.distance, length);
      remaining -= length;
      if (streams.outputOverrun) break;
    }
  }
  FlushWindow(pos);
  ReleaseAll();
}
