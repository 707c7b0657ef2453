#include "hsc/hsc_codec.h"

#include "coding/arithmetic_coder.h"
#include "coding/arithmetic_decoder.h"
#include "coding/coding_streams.h"
#include "coding/processor_forms.h"
#include "hsc/context_store.h"
#include "hsc/first_context.h"
#include "hsc/symbol_coding.h"

// The per-byte steps of packing and unpacking (hsc/hsc_codec.h): the
// general step, byte by byte, and the loops built around the common byte,
// which go through the general step for every other.

namespace {

// The orders missing above the longest context found, longest .. top - 1,
// made for the byte; returns the one of the highest order.
[[gnu::noinline]] uint16_t CreateMissing(HscModel& s, uint8_t byte, unsigned longest, unsigned top) {
  const uint16_t node = CreateContext(s, static_cast<uint8_t>(top - 1), byte);
  for (unsigned k = top - 1; k-- > longest;) CreateContext(s, static_cast<uint8_t>(k), byte);
  return node;
}

// What follows a byte coded anywhere: its counts, the orders missing above
// the longest context found (node, of order longest - 1), the successor of
// the previous history and the history. Found in the first context, the
// byte is counted already.
inline void LearnByte(HscModel& s, uint8_t byte, uint16_t node, unsigned longest, unsigned top, bool counted) {
  if (!counted) UpdateVisitedContexts(s, byte);
  if (longest < top) node = CreateMissing(s, byte, longest, top);
  NoteSuccessor(s, node);
  s.history = (s.history << 8) | byte;
}

// The general step from the longest context found on (per-byte state reset,
// search order set); kWide picks the form of the later contexts.
template <bool kWide>
[[VARK_HOT_INLINE]] inline void EncodeByteFrom(HscModel& s, uint8_t byte, uint16_t node) {
  const uint16_t longestNode = node;
  unsigned longest = node == kNone ? 0 : s.nodes[node].order + 1u;
  unsigned top = s.maxOrder + 1u;
  bool counted = false;
  if (node != kNone && !(counted = CodeInFirstContextCounting(s, node, byte))) {
    while ((node = FindNextContext(s)) != kNone && !(kWide ? CodeInLaterContextWide(s, node, byte) : CodeInLaterContext(s, node, byte))) {
    }
  }
  if (node == kNone) {
    CodeOrderMinusOne(s, byte);
  } else {
    TouchContext(s, node);
  }
  LearnByte(s, byte, longestNode, longest, top, counted);
}

// Every byte but the common one, with the loop's state in the model; leaves
// the per-byte state reset for the next byte.
template <bool kWide>
[[gnu::noinline]] void EncodeByteSlowly(HscModel& s, uint8_t byte, uint16_t node) {
  s.searchOrder = node == kNone ? 0 : s.nodes[node].order;
  EncodeByteFrom<kWide>(s, byte, node);
  ResetByteState(s);
}

// The general step from the longest context found on, as EncodeByteFrom.
template <bool kWide>
[[VARK_HOT_INLINE]] inline unsigned DecodeSymbolFrom(HscModel& s, uint16_t node) {
  const uint16_t longestNode = node;
  unsigned longest = node == kNone ? 0 : s.nodes[node].order + 1u;
  unsigned top = s.maxOrder + 1u;
  unsigned symbol = kEscape;
  bool counted = false;
  if (node != kNone && !(counted = (symbol = CodeInFirstContextCounting(s, node)) != kEscape)) {
    while ((node = FindNextContext(s)) != kNone && (symbol = kWide ? CodeInLaterContextWide(s, node) : CodeInLaterContext(s, node)) == kEscape) {
    }
  }
  if (node == kNone) {
    symbol = CodeOrderMinusOne(s);
    if (symbol == kEndSymbol) return kEndSymbol;
  } else {
    TouchContext(s, node);
  }
  LearnByte(s, static_cast<uint8_t>(symbol), longestNode, longest, top, counted);
  return symbol;
}

template <bool kWide>
[[gnu::noinline]] unsigned DecodeSymbolSlowly(HscModel& s, uint16_t node) {
  s.searchOrder = node == kNone ? 0 : s.nodes[node].order;
  const unsigned symbol = DecodeSymbolFrom<kWide>(s, node);
  ResetByteState(s);
  return symbol;
}

// The packing side of the loop below: the input, and the coder held in
// registers.
template <bool kWide>
struct PackingSide {
  CodingStreams& io;
  ArithmeticCoder& home;
  ArithmeticCoder coder;
  InputCursor in;
  uint8_t byte = 0;

  PackingSide(CodingStreams& streams, ArithmeticCoder& c) : io(streams), home(c), coder(c), in(TakeInput(streams)) {}
  void ToModel() { home = coder; }
  void FromModel() { coder = home; }
  void Finish() {
    ToModel();
    ReturnInput(io, in);
  }
  // The next byte to pack; false at the end of the input.
  bool Begin() {
    const int c = NextByte(io, in);
    byte = static_cast<uint8_t>(c);
    return c != kEndOfInput;
  }
  // The byte's position in its first context, coded there, or n when the
  // context lacks it (nothing coded).
  [[VARK_HOT_INLINE]] unsigned CodeInFirstContext(const uint8_t* symbols, const uint16_t* counts, unsigned first, unsigned n,
                                                     const FirstContextScale& f) {
    return EncodeFoundInFirstContext(coder, symbols, counts, first, n, f, byte);
  }
  // A context of one symbol seen before, whose escape is then 1: coded when
  // the byte is that symbol.
  [[VARK_HOT_INLINE]] bool CodeLikelyOne(uint8_t symbol, unsigned scaled) {
    if (symbol != byte) return false;
    EncodeLikelyFirst(coder, scaled, ReciprocalOf(scaled + 1));
    return true;
  }
  // After a byte coded in its first context.
  bool Coded(uint8_t) { return true; }
  // Any other byte; true while there are more.
  bool Slowly(HscModel& s, uint16_t node) {
    EncodeByteSlowly<kWide>(s, byte, node);
    return true;
  }
};

// The output buffer's free part as the unpacking loop holds it, cut short
// where the limit falls, and the limit beyond it.
struct Room {
  uint8_t* out;
  uint8_t* stop;
  uint32_t limit;
};

Room TakeRoomOf(CodingStreams& io, uint32_t limit) {
  uint8_t* out = io.outputBuffer + io.outputCount;
  const uint32_t room = kStreamBufferSize - io.outputCount;
  const uint32_t take = room < limit ? room : limit;
  return {out, out + take, limit - take};
}

// Empty when the limit is reached.
[[gnu::noinline]] Room RoomAfter(CodingStreams& io, uint8_t* out, uint8_t* stop, uint32_t limit) {
  io.outputCount = static_cast<uint16_t>(out - io.outputBuffer);
  limit += static_cast<uint32_t>(stop - out);
  if (limit == 0) return {out, out, 0};
  if (io.outputCount == kStreamBufferSize) FlushUnpacked(io);
  return TakeRoomOf(io, limit);
}

// The unpacking side: the decoder held in registers, and the output.
template <bool kWide>
struct UnpackingSide {
  CodingStreams& io;
  ArithmeticDecoder& home;
  ArithmeticDecoder decoder;
  bool complete = false;  // the end symbol came before the limit
  uint8_t* out;
  uint8_t* stop;
  uint32_t limit;  // bytes that may come past stop

  UnpackingSide(CodingStreams& streams, ArithmeticDecoder& d, uint32_t bound) : io(streams), home(d), decoder(d) {
    const Room room = TakeRoomOf(io, bound);
    out = room.out;
    stop = room.stop;
    limit = room.limit;
  }
  void ToModel() { home = decoder; }
  void FromModel() { decoder = home; }
  void Finish() {
    ToModel();
    io.outputCount = static_cast<uint16_t>(out - io.outputBuffer);
  }
  // At the cursor's end: a full buffer goes out (FlushUnpacked), false once
  // the limit is reached. Out of line, and on copies, so that the loop may
  // keep its own in registers.
  bool MakeRoom() {
    const Room room = RoomAfter(io, out, stop, limit);
    out = room.out;
    stop = room.stop;
    limit = room.limit;
    return out != stop;
  }
  bool Begin() { return true; }
  // The position of the symbol the code names in its first context,
  // narrowed to, or n for the escape (nothing narrowed).
  [[VARK_HOT_INLINE]] unsigned CodeInFirstContext(const uint8_t*, const uint16_t* counts, unsigned first, unsigned n,
                                                     const FirstContextScale& f) {
    return DecodeFoundInFirstContext(decoder, counts, first, n, f);
  }
  [[VARK_HOT_INLINE]] bool CodeLikelyOne(uint8_t, unsigned scaled) {
    ArithmeticDecoder& d = decoder;
    if ((OffsetOf(d) + 1) * (scaled + 1) > d.range * scaled) return false;
    const Reciprocal r = ReciprocalOf(scaled + 1);
    decoder_detail::NarrowLikelyFirst(d, decoder_detail::BoundOf(scaled, decoder_detail::BoundScale(d, r), r));
    return true;
  }
  bool Put(uint8_t byte) {
    if (out == stop && !MakeRoom()) [[unlikely]]
      return false;
    *out++ = byte;
    return true;
  }
  bool Coded(uint8_t byte) { return Put(byte); }
  bool Slowly(HscModel& s, uint16_t node) {
    const unsigned symbol = DecodeSymbolSlowly<kWide>(s, node);
    if (symbol == kEndSymbol) {
      complete = true;
      return false;
    }
    return Put(static_cast<uint8_t>(symbol));
  }
};

// The next byte's node is likely this one's successor: its load starts
// while this byte is coded (the unpacker learns the byte, and so where to
// look, only at the end). g++ drops a __builtin_prefetch inlined here, so
// on x86 the instruction is written out; it cannot fault.
[[VARK_HOT_INLINE]] inline void PrefetchSuccessor(const ContextNode* nodes, const ContextNode& node) {
  const uint16_t next = node.successor;
  if (next == kNone) return;
#if VARK_SSE2_FORMS
  asm volatile("prefetcht0 %0" : : "m"(nodes[next]));
#else
  __builtin_prefetch(&nodes[next]);
#endif
}

// The packing and unpacking loop. The common byte, found in its longest
// context (the previous top node's successor, or searched for), keeps the
// loop's state (history, previous top node, hit run, recency ends, coder)
// in registers; every other byte goes through the general step with that
// state put back in the model.
template <typename Side>
[[VARK_HOT_INLINE]] inline void CodeLoop(HscModel& s, Side& side) {
  ContextNode* const nodes = s.nodes;
  const uint8_t* const symbols = s.symbols;
  uint16_t* const counts = s.counts;
  RecencyLinks* const lru = s.lru;
  uint32_t history = s.history;
  uint16_t previousTop = s.previousTop;
  uint8_t hitRun = s.hitRun;
  uint8_t maxOrder = s.maxOrder;
  uint16_t lruHead = s.lruHead, lruTail = s.lruTail;
  const auto toModel = [&] {
    side.ToModel();
    s.history = history;
    s.previousTop = previousTop;
    s.hitRun = hitRun;
    s.lruHead = lruHead;
    s.lruTail = lruTail;
  };
  const auto fromModel = [&] {
    side.FromModel();
    history = s.history;
    previousTop = s.previousTop;
    hitRun = s.hitRun;
    maxOrder = s.maxOrder;
    lruHead = s.lruHead;
    lruTail = s.lruTail;
  };
  while (side.Begin()) {
    uint16_t node = SuccessorOf(nodes, previousTop, history, maxOrder);
    // A run of bytes each the one symbol of a context seen before, each
    // context the successor of the last (so of an order with nothing to make
    // above it): the shortest way through.
    bool more = true;
    while (node != kNone) {
      ContextNode& nd = nodes[node];
      PrefetchSuccessor(nodes, nd);
      const uint16_t t = nd.total;
      if (nd.distinctMinusOne != 0 || t == 1) break;
      const uint8_t byte = symbols[nd.first];
      if (!side.CodeLikelyOne(byte, unsigned{t} << FirstContextShift(hitRun, t))) break;
      ExtendHitRun(hitRun);
      const uint16_t count = static_cast<uint16_t>(t + 1);  // its count is the node's total
      counts[nd.first] = count;
      if (CountInNode(nd, count, count, 1)) [[unlikely]]
        RescaleDue(s, node);
      MoveToFront(lru, lruHead, lruTail, node);
      previousTop = node;
      history = (history << 8) | byte;
      if (!side.Coded(byte) || !side.Begin()) {
        more = false;
        break;
      }
      node = SuccessorOf(nodes, node, history, maxOrder);
    }
    if (!more) break;
    if (node == kNone) {
      s.history = history;
      node = SearchLongestContext(s);
    }
    if (node != kNone) {
      ContextNode& nd = nodes[node];
      PrefetchSuccessor(nodes, nd);
      const unsigned n = nd.distinctMinusOne + 1u, first = nd.first;
      const unsigned order = nd.order;
      const FirstContextScale f = ScaleFirstContext(s, hitRun, nd, n);
      const unsigned position = side.CodeInFirstContext(symbols, counts, first, n, f);
      if (position < n) {
        const uint8_t byte = symbols[first + position];
        CountFoundAlone(s, hitRun, node, nd, n, f.total, counts[first + position]);
        MoveToFront(lru, lruHead, lruTail, node);
        if (order < maxOrder) {
          toModel();
          node = CreateMissing(s, byte, order + 1u, maxOrder + 1u);
          fromModel();
        }
        if (previousTop != kNone) nodes[previousTop].successor = node;
        previousTop = node;
        history = (history << 8) | byte;
        if (!side.Coded(byte)) break;
        continue;
      }
    }
    toModel();
    more = side.Slowly(s, node);
    fromModel();
    if (!more) break;
  }
  toModel();
  side.Finish();
}

}  // namespace

// The general step, byte by byte.
void EncodeHscByte(HscModel& s, uint8_t byte) { EncodeByteFrom<false>(s, byte, FindLongestContext(s)); }

namespace {

template <bool kWide>
inline void EncodeLoop(HscModel& s, CodingStreams& io) {
  PackingSide<kWide> side(io, *s.coder);
  CodeLoop(s, side);
}

template <bool kWide>
inline bool DecodeLoop(HscModel& s, CodingStreams& io, uint32_t limit) {
  UnpackingSide<kWide> side(io, s.decoder, limit);
  CodeLoop(s, side);
  return side.complete;
}

}  // namespace

// Each loop in two forms, the portable one and one built for the bit
// manipulation instructions and the wide vectors (coding/processor_forms.h);
// the same code.
void EncodeHscInput(HscModel& s, CodingStreams& io) { EncodeLoop<false>(s, io); }

// Without a second form in the build, the first stands in for it.
#if VARK_BIT_INSTRUCTION_FORMS
VARK_FOR_BIT_INSTRUCTIONS void EncodeHscInputWithBitInstructions(HscModel& s, CodingStreams& io) { EncodeLoop<true>(s, io); }
#else
void EncodeHscInputWithBitInstructions(HscModel& s, CodingStreams& io) { EncodeHscInput(s, io); }
#endif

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

bool DecodeHscOutput(HscModel& s, CodingStreams& io, uint32_t limit) { return DecodeLoop<false>(s, io, limit); }

#if VARK_BIT_INSTRUCTION_FORMS
VARK_FOR_BIT_INSTRUCTIONS bool DecodeHscOutputWithBitInstructions(HscModel& s, CodingStreams& io, uint32_t limit) {
  return DecodeLoop<true>(s, io, limit);
}
#else
bool DecodeHscOutputWithBitInstructions(HscModel& s, CodingStreams& io, uint32_t limit) { return DecodeHscOutput(s, io, limit); }
#endif
