// The unpacker of the help text's packed format: bit groups from 16-bit
// little-endian words (least significant bit first) interleaved with whole
// bytes, literals, short and long matches and an end code.
#include "driver/help_screen.h"

namespace {

class PackedReader {
 public:
  PackedReader(const uint8_t* packed, size_t size) : packed_(packed), size_(size) { LoadWord(); }

  // A request past the end sets failed() and returns 0; the caller stops.
  unsigned Bit() {
    if (bitsLeft_ == 0) {
      failed_ = true;
      return 0;
    }
    const unsigned bit = word_ & 1u;
    word_ = static_cast<uint16_t>(word_ >> 1);
    // The next word follows the 16th bit at once, before any later byte.
    if (--bitsLeft_ == 0) LoadWord();
    return bit;
  }

  unsigned Bits(int count) {  // first bit most significant
    unsigned value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | Bit();
    return value;
  }

  uint8_t Byte() {
    if (wordMissing_ || position_ >= size_) {
      failed_ = true;
      return 0;
    }
    return packed_[position_++];
  }

  bool failed() const { return failed_; }

 private:
  // The word taken after the last bit of a complete stream may be missing;
  // that only matters if a further bit is asked for. Bytes after a missing
  // word belong to a cut stream, so they are not taken either.
  void LoadWord() {
    if (size_ - position_ < 2) {
      wordMissing_ = true;
      return;
    }
    word_ = static_cast<uint16_t>(packed_[position_] | (packed_[position_ + 1] << 8));
    position_ += 2;
    bitsLeft_ = 16;
  }

  const uint8_t* packed_;
  size_t size_;
  size_t position_ = 0;
  uint16_t word_ = 0;
  int bitsLeft_ = 0;
  bool wordMissing_ = false;
  bool failed_ = false;
};

unsigned LongMatchHighByte(PackedReader& in) {
  unsigned high = ((0xFFu << 1) | in.Bit()) & 0xFFu;
  if (in.Bit() == 0) {
    unsigned step = 2;
    for (int i = 0; i < 3; ++i) {
      if (in.Bit() == 1) break;
      high = ((high << 1) | in.Bit()) & 0xFFu;
      step *= 2;
    }
    high = (high - step) & 0xFFu;
  }
  return high;
}

unsigned LongMatchLength(PackedReader& in) {
  for (unsigned length = 3; length <= 6; ++length) {
    if (in.Bit() == 1) return length;
  }
  if (in.Bit() == 1) return in.Bit() == 0 ? 7 : 8;
  if (in.Bit() == 1) return in.Byte() + 17u;
  return in.Bits(3) + 9;
}

}  // namespace

size_t UnpackHelpText(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outCapacity) {
  PackedReader in(packed, packedSize);
  size_t produced = 0;
  for (;;) {
    if (in.Bit() == 1) {
      const uint8_t literal = in.Byte();
      if (in.failed() || produced == outCapacity) break;
      out[produced++] = literal;
      continue;
    }
    const unsigned longMatch = in.Bit();
    const unsigned low = in.Byte();
    unsigned high;
    unsigned length = 2;
    if (longMatch == 0) {
      if (in.Bit() == 1) {
        high = 0xF8u | in.Bits(3);
      } else {
        if (low == 0) break;  // the end code
        high = 0xFFu;
      }
    } else {
      high = LongMatchHighByte(in);
      length = LongMatchLength(in);
    }
    if (in.failed()) break;
    // A negative 16-bit offset; one reaching before the first byte is damage.
    const size_t distance = 0x10000u - ((high << 8) | low);
    if (distance > produced) break;
    for (unsigned i = 0; i < length && produced < outCapacity; ++i, ++produced) {
      out[produced] = out[produced - distance];
    }
  }
  return produced;
}
