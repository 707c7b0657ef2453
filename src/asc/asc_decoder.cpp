#include <cstdint>
#include <cstring>

#include "asc/asc.h"
#include "asc/asc_model.h"
#include "coding/arithmetic_decoder.h"
#include "coding/bit_instructions.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"

namespace {

constexpr unsigned kWindowSize = 32768;  // a power of two: source indices wrap by mask
static_assert(kWindowSize <= kWorkAreaSize);

// A short copy between runs that do not overlap, in two overlapping moves
// of a word each, touching no byte outside [0, n): for copies near the
// window's end, where sixteen bytes would not fit.
inline void CopyShort(uint8_t* out, const uint8_t* in, unsigned n) {
  if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, in, 8);
    std::memcpy(&b, in + n - 8, 8);
    std::memcpy(out, &a, 8);
    std::memcpy(out + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, in, 4);
    std::memcpy(&b, in + n - 4, 4);
    std::memcpy(out, &a, 4);
    std::memcpy(out + n - 4, &b, 4);
  } else if (n > 0) {
    const uint8_t a = in[0], b = in[n / 2], c = in[n - 1];
    out[0] = a;
    out[n / 2] = b;
    out[n - 1] = c;
  }
}

// Copies length bytes from distance + 1 back, in increasing order so that
// an overlapping run repeats itself. Returns the new write position.
inline unsigned CopyMatch(CodingStreams& s, uint8_t* window, unsigned pos, unsigned distance, unsigned length) {
  unsigned source = (pos - 1 - distance) & (kWindowSize - 1);
  // Most matches are short and apart from their source: sixteen bytes are
  // moved whatever the length, without a branch on it. The bytes past the
  // length are rewritten before anything reads them: a match's source lies
  // behind the write position by at most the history, far less than the
  // window, so it never reaches bytes just ahead of it.
  if (length <= 16 && pos + 16 < kWindowSize && source + 16 <= kWindowSize &&
      (source > pos || source + length <= pos)) {
    uint64_t a, b;
    std::memcpy(&a, window + source, 8);
    std::memcpy(&b, window + source + 8, 8);
    std::memcpy(window + pos, &a, 8);
    std::memcpy(window + pos + 8, &b, 8);
    return pos + length;
  }
  if (pos + length < kWindowSize && source + length <= kWindowSize) {
    uint8_t* out = window + pos;
    const uint8_t* in = window + source;
    if (source > pos || source + length <= pos) {  // the runs do not overlap
      if (length <= 16) {
        CopyShort(out, in, length);
      } else {
        std::memcpy(out, in, length);
      }
    } else if (distance == 0) {
      std::memset(out, *in, length);
    } else {
      unsigned i = 0;
      // Eight bytes at a time where the run is at least that far back:
      // each chunk reads only bytes already written.
      if (distance >= 7)
        for (; i + 8 <= length; i += 8) std::memcpy(out + i, in + i, 8);
      for (; i < length; ++i) out[i] = in[i];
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
template <class Model>
[[gnu::always_inline]] inline CodecResult UnpackBody(CodecJob& job) {
  CodingStreams& s = job.streams;
  uint8_t* const window = s.workArea;
  // A damaged stream may copy from before its first byte: it must find
  // zeros there, not what an earlier member left, so that its output is the
  // same whoever ran before and nothing of another member leaks into it.
  std::memset(window, 0, kWindowSize);
  RefillInput(s);
  Model model;
  model.Reset();
  ArithmeticDecoder c;  // a local, so that it lives in registers
  StartDecoding(c, s);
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
  EndDecoding(c);
  FlushWindow(s, pos);
  return damaged ? CodecResult::Damaged : CodecResult::Ok;
}

// The same loop twice: for any processor, and for those with the bit
// manipulation instructions, where the renormalisation counts bits in one
// cycle instead of four and shifts by any register, and the models count
// with popcnt; that one is a fifth faster.
CodecResult Unpack(CodecJob& job, CodecResult (*body)(CodecJob&)) {
  MarkHeap(job.memory);
  const CodecResult result = CodecRun([&] { return body(job); });
  ReleaseAll(job.memory);
  return result;
}

CodecResult PortableBody(CodecJob& job) { return UnpackBody<AscDecodingModel>(job); }

#if VARK_BIT_INSTRUCTION_FORMS
VARK_FOR_BIT_INSTRUCTIONS CodecResult BodyWithBitInstructions(CodecJob& job) {
  return UnpackBody<AscDecodingModelWithPopcount>(job);
}
#endif

}  // namespace

namespace asc_detail {

CodecResult UnpackPortable(CodecJob& job) { return Unpack(job, PortableBody); }

bool HasBitInstructions() { return ::HasBitInstructions(); }

CodecResult UnpackWithBitInstructions(CodecJob& job) {
#if VARK_BIT_INSTRUCTION_FORMS
  return Unpack(job, BodyWithBitInstructions);
#else
  return Unpack(job, PortableBody);
#endif
}

}  // namespace asc_detail

CodecResult UnpackAsc(CodecJob& job) {
  static const bool kBitInstructions = asc_detail::HasBitInstructions();  // asked once, then only read
  return kBitInstructions ? asc_detail::UnpackWithBitInstructions(job) : asc_detail::UnpackPortable(job);
}
