#include "hsc/hsc_codec.h"

#include "coding/arithmetic_coder.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"
#include "hsc/context_store.h"
#include "hsc/hsc.h"
#include "hsc/symbol_coding.h"

namespace {

// The next byte's search starts at the top order's bucket; its first node
// usually misses the cache, so the load is started while this byte is
// still being learnt.
inline void PrefetchNextContext(HscModel& s, uint8_t byte) {
  const uint32_t next = (s.history << 8) | byte;
  const uint16_t head = s.hashHeads[ContextHash(next, s.maxOrder)];
  if (head != kNone) __builtin_prefetch(&s.nodes[head]);
}

// What follows a byte coded anywhere: its counts, the orders missing above
// the longest context found (longest .. top - 1), and the history.
inline void LearnByte(HscModel& s, uint8_t byte, unsigned longest, unsigned top) {
  UpdateContexts(s, byte);
  for (unsigned k = top; k-- > longest;) CreateContext(s, static_cast<uint8_t>(k), byte);
  s.history = (s.history << 8) | byte;
}

CodecResult PackBody(CodecJob& job, HscModel& s) {
  CodingStreams& io = job.streams;
  io.outputTotal = 0;
  InitModel(s, job);
  StartEncoding(job.coder);
  for (int c; (c = GetByte(io)) != kEndOfInput;) EncodeHscByte(s, static_cast<uint8_t>(c));
  EncodeHscEnd(s);
  FinishEncoding(job.coder);
  return CodecResult::Ok;
}

CodecResult UnpackBody(CodecJob& job, HscModel& s) {
  CodingStreams& io = job.streams;
  RefillInput(io);
  InitModel(s, job);
  StartDecoding(job.coder);
  // A damaged stream may never decode its end symbol; the member's size
  // bounds what it can produce.
  uint32_t left = io.sizeLimit;
  bool damaged = false;
  for (unsigned symbol; (symbol = DecodeHscSymbol(s)) != kEndSymbol;) {
    if (left == 0) {
      damaged = true;
      break;
    }
    --left;
    PutByte(io, static_cast<uint8_t>(symbol));
  }
  FlushUnpacked(io);
  return damaged ? CodecResult::Damaged : CodecResult::Ok;
}

// Each run has a model of its own; its tables come from the job's work
// memory, which is given back however the run ends.
template <typename Body>
CodecResult RunWithModel(CodecJob& job, Body&& body) {
  MarkHeap(job.memory);
  HscModel model;
  const CodecResult result = CodecRun([&] { return body(model); });
  ReleaseAll(job.memory);
  return result;
}

}  // namespace

void EncodeHscByte(HscModel& s, uint8_t byte) {
  PrefetchNextContext(s, byte);
  uint16_t node = FindLongestContext(s);
  unsigned longest = node == kNone ? 0 : s.nodes[node].order + 1u;
  unsigned top = s.maxOrder + 1u;
  if (node != kNone && !CodeInFirstContext(s, node, byte)) {
    while ((node = FindNextContext(s)) != kNone && !CodeInLaterContext(s, node, byte)) {
    }
  }
  if (node == kNone) {
    CodeOrderMinusOne(s, byte);
  } else {
    TouchContext(s, node);
  }
  LearnByte(s, byte, longest, top);
}

void EncodeHscEnd(HscModel& s) {
  for (uint16_t node = FindLongestContext(s); node != kNone; node = FindNextContext(s)) {
    if (s.excludedCount == 0) {
      CodeInFirstContext(s, node, kEscape);
    } else {
      CodeInLaterContext(s, node, kEscape);
    }
  }
  CodeOrderMinusOne(s, kEndSymbol);
}

unsigned DecodeHscSymbol(HscModel& s) {
  uint16_t node = FindLongestContext(s);
  unsigned longest = node == kNone ? 0 : s.nodes[node].order + 1u;
  unsigned top = s.maxOrder + 1u;
  unsigned symbol = kEscape;
  if (node != kNone && (symbol = CodeInFirstContext(s, node)) == kEscape) {
    while ((node = FindNextContext(s)) != kNone && (symbol = CodeInLaterContext(s, node)) == kEscape) {
    }
  }
  if (node == kNone) {
    symbol = CodeOrderMinusOne(s);
    if (symbol == kEndSymbol) return kEndSymbol;
  } else {
    TouchContext(s, node);
  }
  PrefetchNextContext(s, static_cast<uint8_t>(symbol));
  LearnByte(s, static_cast<uint8_t>(symbol), longest, top);
  return symbol;
}

CodecResult PackHsc(CodecJob& job, HscModel& model) {
  MarkHeap(job.memory);
  const CodecResult result = CodecRun([&] {
    job.streams.crc = 0xFFFFFFFF;
    job.streams.inputTotal = 0;
    RefillInput(job.streams);
    return PackBody(job, model);
  });
  ReleaseAll(job.memory);
  return result;
}

CodecResult PackHsc(CodecJob& job) {
  HscModel model;
  return PackHsc(job, model);
}

CodecResult UnpackHsc(CodecJob& job) {
  return RunWithModel(job, [&](HscModel& s) { return UnpackBody(job, s); });
}

CodecResult TrialHsc(CodecJob& job, uint16_t budget) {
  const CodecResult result = RunWithModel(job, [&](HscModel& s) {
    BeginTrial(job.streams, budget);
    return PackBody(job, s);
  });
  EndTrial(job.streams);
  return result;
}
