#include "hsc/hsc_codec.h"

#include "archive/file_header.h"
#include "coding/arithmetic_coder.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"
#include "hsc/context_store.h"
#include "hsc/hsc.h"
#include "hsc/symbol_coding.h"

namespace {

// What follows a byte coded anywhere: its counts, the orders missing above
// the longest context found (longest .. top - 1), and the history.
// What follows a byte coded anywhere: its counts, the orders missing above
// the longest context found (longest .. top - 1), and the history.
inline void LearnByte(uint8_t byte, unsigned longest, unsigned top) {
  HscModel& s = hscModel;
  UpdateContexts(byte);
  for (unsigned k = top; k-- > longest;) CreateContext(static_cast<uint8_t>(k), byte);
  s.history = (s.history << 8) | byte;
}

void PackBody() {
  streams.outputTotal = 0;
  InitModel();
  StartEncoding();
  for (int c; (c = GetByte()) != kEndOfInput;) EncodeHscByte(static_cast<uint8_t>(c));
  EncodeHscEnd();
  FinishEncoding();
  ReleaseAll();
}

}  // namespace

void EncodeHscByte(uint8_t byte) {
  HscModel& s = hscModel;
  uint16_t node = FindLongestContext();
  unsigned longest = node == kNone ? 0 : s.nodes[node].order + 1u;
  unsigned top = s.maxOrder + 1u;
  if (node != kNone && !CodeInFirstContext(node, byte)) {
    while ((node = FindNextContext()) != kNone && !CodeInLaterContext(node, byte)) {
    }
  }
  if (node == kNone) {
    CodeOrderMinusOne(byte);
  } else {
    TouchContext(node);
  }
  LearnByte(byte, longest, top);
}

void EncodeHscEnd() {
  for (uint16_t node = FindLongestContext(); node != kNone; node = FindNextContext()) {
    if (hscModel.excludedCount == 0) {
      CodeInFirstContext(node, kEscape);
    } else {
      CodeInLaterContext(node, kEscape);
    }
  }
  CodeOrderMinusOne(kEndSymbol);
}

unsigned DecodeHscSymbol() {
  HscModel& s = hscModel;
  uint16_t node = FindLongestContext();
  unsigned longest = node == kNone ? 0 : s.nodes[node].order + 1u;
  unsigned top = s.maxOrder + 1u;
  unsigned symbol = kEscape;
  if (node != kNone && (symbol = CodeInFirstContext(node)) == kEscape) {
    while ((node = FindNextContext()) != kNone && (symbol = CodeInLaterContext(node)) == kEscape) {
    }
  }
  if (node == kNone) {
    symbol = CodeOrderMinusOne();
    if (symbol == kEndSymbol) return kEndSymbol;
  } else {
    TouchContext(node);
  }
  LearnByte(static_cast<uint8_t>(symbol), longest, top);
  return symbol;
}

void PackHsc() {
  Header.crc = 0xFFFFFFFF;
  streams.inputTotal = 0;
  Header.type = kHscType;
  RefillInput();
  PackBody();
}

void UnpackHsc() {
  RefillInput();
  InitModel();
  StartDecoding();
  // A damaged stream may never decode its end symbol; the member's size
  // bounds what it can produce.
  uint32_t left = Header.originalSize;
  for (unsigned symbol; (symbol = DecodeHscSymbol()) != kEndSymbol;) {
    if (left == 0) {
      streams.outputOverrun = true;
      break;
    }
    --left;
    PutByte(static_cast<uint8_t>(symbol));
  }
  FlushUnpacked();
  ReleaseAll();
}

uint32_t TrialHsc(uint16_t budget) {
  BeginTrial(budget);
  PackBody();
  EndTrial();
  return streams.outputTotal;
}
