// Build-time tool: packs the usage text into the help screen's packed
// format and writes it as a C++ source.
//   help_encoder <text file> <output .cpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t kWindow = 8192;
constexpr size_t kMaxLength = 272;

// Bits go into 16-bit little-endian words, least significant bit first.
// A word's place is reserved in the stream when its first bit is due and the
// next one right after its 16th bit, exactly where the unpacker takes it, so
// whole bytes land between the words in the order they are read.
class PackedWriter {
 public:
  PackedWriter() { Reserve(); }

  void Bit(unsigned bit) {
    uint8_t& half = out_[wordAt_ + static_cast<size_t>(bitsUsed_ / 8)];
    if (bit) half = static_cast<uint8_t>(half | (1u << (bitsUsed_ % 8)));
    if (++bitsUsed_ == 16) Reserve();
  }
  void Bits(unsigned value, int count) {  // first bit most significant
    for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1u);
  }
  void Byte(unsigned value) { out_.push_back(static_cast<uint8_t>(value)); }

  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  void Reserve() {
    wordAt_ = out_.size();
    bitsUsed_ = 0;
    out_.push_back(0);
    out_.push_back(0);
  }

  std::vector<uint8_t> out_;
  size_t wordAt_ = 0;
  int bitsUsed_ = 0;
};

bool Encodable(size_t length, size_t distance) {
  if (distance == 0 || distance > kWindow) return false;
  if (length == 2) return distance <= 2048;
  return length >= 3 && length <= kMaxLength;
}

struct Match {
  size_t length = 0;
  size_t distance = 0;
};

// Bits a match takes in the stream, its bytes counted as 8 bits each.
size_t MatchCost(size_t length, size_t distance) {
  const unsigned high = static_cast<unsigned>(0x10000u - distance) >> 8;
  if (length == 2) return high == 0xFF && distance != 256 ? 11 : 14;
  const size_t highBits = high >= 0xFE ? 2 : high >= 0xFC ? 3 : high >= 0xF8 ? 5 : high >= 0xF0 ? 7 : 8;
  const size_t lengthBits = length <= 6 ? length - 2 : length <= 8 ? 6 : length <= 16 ? 9 : 14;
  return 10 + highBits + lengthBits;
}

void WriteMatch(PackedWriter& out, const Match& m) {
  const unsigned offset = static_cast<unsigned>(0x10000u - m.distance);
  const unsigned high = offset >> 8;
  const unsigned low = offset & 0xFFu;
  out.Bit(0);
  if (m.length == 2) {
    out.Bit(0);
    out.Byte(low);
    if (high == 0xFF && low != 0) {
      out.Bit(0);
    } else {  // 0xF8..0xFF; low 0 with high 0xFF would read as the end code
      out.Bit(1);
      out.Bits(high & 7u, 3);
    }
    return;
  }
  out.Bit(1);
  out.Byte(low);
  if (high >= 0xFE) {  // no extension
    out.Bit(high & 1u);
    out.Bit(1);
  } else if (high >= 0xFC) {  // extension stopped at once
    out.Bit(high & 1u);
    out.Bit(0);
    out.Bit(1);
  } else {
    // 0xF8.., 0xF0.., 0xE0..: one, two or three extension bits; the first
    // bit of the field goes in the place of the plain form's bit.
    const int extension = high >= 0xF8 ? 1 : high >= 0xF0 ? 2 : 3;
    const unsigned base = extension == 1 ? 0xF8u : extension == 2 ? 0xF0u : 0xE0u;
    const unsigned field = high - base;
    out.Bit((field >> extension) & 1u);
    out.Bit(0);
    for (int i = extension - 1; i >= 0; --i) {
      out.Bit(0);
      out.Bit((field >> i) & 1u);
    }
    if (extension < 3) out.Bit(1);
  }
  const size_t n = m.length;
  if (n <= 6) {
    out.Bits(1, static_cast<int>(n - 2));  // n-3 zeros, then a one
  } else if (n <= 8) {
    out.Bits(0, 4);
    out.Bit(1);
    out.Bit(n == 8);
  } else if (n <= 16) {
    out.Bits(0, 4);
    out.Bit(0);
    out.Bit(0);
    out.Bits(static_cast<unsigned>(n - 9), 3);
  } else {
    out.Bits(0, 4);
    out.Bit(0);
    out.Bit(1);
    out.Byte(static_cast<unsigned>(n - 17));
  }
}

// The cheapest parse of the whole text, found backwards from its end: the
// text is small, so every distance in the window can be tried.
std::vector<Match> CheapestParse(const std::string& text) {
  const size_t n = text.size();
  std::vector<size_t> cost(n + 1, 0);
  std::vector<Match> step(n);
  for (size_t pos = n; pos-- > 0;) {
    cost[pos] = 9 + cost[pos + 1];
    step[pos] = {};
    const size_t limit = std::min(kMaxLength, n - pos);
    for (size_t distance = 1; distance <= std::min(pos, kWindow); ++distance) {
      size_t length = 0;
      while (length < limit && text[pos + length] == text[pos + length - distance]) {
        ++length;
        if (length < 2 || !Encodable(length, distance)) continue;
        const size_t total = MatchCost(length, distance) + cost[pos + length];
        if (total < cost[pos]) {
          cost[pos] = total;
          step[pos] = {length, distance};
        }
      }
    }
  }
  return step;
}

std::vector<uint8_t> Pack(const std::string& text, size_t& matches) {
  PackedWriter out;
  const std::vector<Match> step = CheapestParse(text);
  matches = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const Match& m = step[pos];
    if (m.length >= 2) {
      WriteMatch(out, m);
      pos += m.length;
      ++matches;
    } else {
      out.Bit(1);
      out.Byte(static_cast<uint8_t>(text[pos]));
      ++pos;
    }
  }
  out.Bit(0);  // end code: a short match with low byte 0 and no high bits
  out.Bit(0);
  out.Byte(0);
  out.Bit(0);
  return out.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: help_encoder <text file> <output .cpp>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "help_encoder: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t matches = 0;
  const std::vector<uint8_t> packed = Pack(text, matches);

  std::string source =
      "// Generated by help_encoder from usage_text.txt; do not edit.\n"
      "extern const unsigned char kPackedHelpText[];\n"
      "extern const unsigned int kPackedHelpTextSize;\n"
      "const unsigned char kPackedHelpText[] = {";
  for (size_t i = 0; i < packed.size(); ++i) {
    if (i % 16 == 0) source += "\n ";
    char number[8];
    std::snprintf(number, sizeof number, " %u,", packed[i]);
    source += number;
  }
  source += "\n};\nconst unsigned int kPackedHelpTextSize = " + std::to_string(packed.size()) + ";\n";

  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << source;
  if (!file.flush()) {
    std::cerr << "help_encoder: cannot write " << argv[2] << "\n";
    return 1;
  }
  std::cout << "help_encoder: " << text.size() << " bytes packed to " << packed.size() << " ("
            << matches << " matches)\n";
  return 0;
}
