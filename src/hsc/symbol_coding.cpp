#include "hsc/symbol_coding.h"

#include <cstring>

#include "coding/arithmetic_coder.h"
#include "coding/coding_streams.h"
#include "coding/processor_forms.h"
#if VARK_SSE2_FORMS
#include <emmintrin.h>
#endif
#include "hsc/hsc_codec.h"

namespace {

constexpr uint8_t kHitRunMax = 10;
constexpr uint8_t kOnceSeenMax = 32;
constexpr uint16_t kRescaleTotal = 8000;

// Counts are scaled against an unscaled escape once predictions keep
// hitting; sharper still for young contexts after a long run.
// Computed rather than branched on: the run and the totals follow the data.
inline unsigned FirstContextShift(unsigned hitRun, uint16_t total) {
  static constexpr uint8_t kShift[2][kHitRunMax + 1] = {{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2}};
  return kShift[total <= 4][hitRun];
}

inline void RecordFound(HscModel& s, uint16_t node, unsigned position, uint16_t total) {
  s.pendingUpdates[s.pendingCount++] = {node, static_cast<uint16_t>(position)};
  s.hitRun = static_cast<uint8_t>(s.hitRun + (s.hitRun < kHitRunMax));
  uint8_t& once = s.onceSeenEscape[s.nodes[node].order];
  once = static_cast<uint8_t>(once - ((total == 1) & (once > 0)));
}

inline void RecordEscape(HscModel& s, uint16_t node, uint16_t total) {
  s.pendingUpdates[s.pendingCount++] = {node, kNone};
  uint8_t& once = s.onceSeenEscape[s.nodes[node].order];
  if (total == 1 && once < kOnceSeenMax) ++once;
}

// The walks put the symbols they pass behind the exclusion list; an escape
// then takes the first n of them in.
inline void Exclude(HscModel& s, uint8_t symbol) {
  s.excluded[symbol] = 1;
  s.excludedBits.bytes[symbol / 8] = static_cast<uint8_t>(s.excludedBits.bytes[symbol / 8] | (1u << (symbol % 8)));
}

inline void ExcludeNoted(HscModel& s, unsigned n) {
  for (unsigned i = 0; i < n; ++i) Exclude(s, s.exclusionList[s.excludedCount + i]);
  s.excludedCount = static_cast<uint16_t>(s.excludedCount + n);
}

// Position of a symbol in a list, or the length when it is not there.
inline unsigned PositionOf(const uint8_t* symbols, unsigned length, unsigned symbol) {
  if (symbol > 0xFF) return length;
  if (length <= 8) {
    unsigned i = 0;
    while (i < length && symbols[i] != symbol) ++i;
    return i;
  }
  const void* hit = std::memchr(symbols, static_cast<int>(symbol), length);
  return hit == nullptr ? length : static_cast<unsigned>(static_cast<const uint8_t*>(hit) - symbols);
}

inline unsigned SumOf(const uint16_t* counts, unsigned n) {
  unsigned sum = 0;
  for (unsigned i = 0; i < n; ++i) sum += counts[i];
  return sum;
}

// The same searches 16 symbols (8 counts) at a time, where the arena has
// room for whole blocks past the list: entries beyond it are read but take
// no part. A symbol is in a list once, so the first match is its position.
inline unsigned ListPosition(const uint8_t* symbols, unsigned first, unsigned length, unsigned symbol) {
#if VARK_SSE2_FORMS
  if (first + ((length + 15) & ~15u) <= kArenaEntries && symbol <= 0xFF) {
    const __m128i want = _mm_set1_epi8(static_cast<char>(symbol));
    const uint8_t* p = symbols + first;
    for (unsigned base = 0; base < length; base += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + base));
      const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, want)));
      if (hits != 0) {
        const unsigned at = base + static_cast<unsigned>(__builtin_ctz(hits));
        return at < length ? at : length;
      }
    }
    return length;
  }
#endif
  return PositionOf(symbols + first, length, symbol);
}

inline unsigned CountsBelow(const uint16_t* counts, unsigned first, unsigned n) {
#if VARK_SSE2_FORMS
  if (first + (n & ~7u) + 8 <= kArenaEntries) {
    // Counts stay below 0x8000, so the signed pairwise sums are exact.
    const __m128i ones = _mm_set1_epi16(1);
    const uint16_t* p = counts + first;
    __m128i sums = _mm_setzero_si128();
    unsigned i = 0;
    for (; i + 8 <= n; i += 8)
      sums = _mm_add_epi32(sums, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), ones));
    // The last block is masked, whether or not it holds any of the n.
    const __m128i lanes = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i keep = _mm_cmplt_epi16(lanes, _mm_set1_epi16(static_cast<short>(n - i)));
    const __m128i block = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), keep);
    sums = _mm_add_epi32(sums, _mm_madd_epi16(block, ones));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<unsigned>(_mm_cvtsi128_si32(sums));
  }
#endif
  return SumOf(counts + first, n);
}

// Excluded symbols met by a walk over a later context: how many are left
// to meet, their counts and how many of those are below 3. Branch-free.
struct Exclusions {
  unsigned left;
  unsigned total = 0;
  unsigned low = 0;
  void Meet(unsigned k, unsigned ex) {
    total += k & (0u - ex);
    low += (k < 3) & ex;
    left -= ex;
  }
};

// A later context's participants: the symbols not excluded. One pass over
// the list gives their total, how many are below 3, and their counts before
// a position; it notes them behind the exclusion list on the way.
struct Participants {
  unsigned total = 0;
  unsigned low = 0;
  unsigned below = 0;  // counts of participants before `position`
  unsigned noted = 0;
};

inline Participants CountParticipants(HscModel& s, uint16_t node, unsigned position) {
  const unsigned length = NodeLength(s, node);
  const uint8_t* symbols = NodeSymbols(s, node);
  const uint16_t* counts = NodeCounts(s, node);
  uint8_t* noted = s.exclusionList + s.excludedCount;
  Participants p;
  for (unsigned i = 0; i < length; ++i) {
    const unsigned sym = symbols[i], k = counts[i];
    const unsigned in = s.excluded[sym] ^ 1u;
    const unsigned part = k & (0u - in);
    noted[p.noted] = static_cast<uint8_t>(sym);
    p.noted += in;
    p.total += part;
    p.low += (k < 3) & in;
    p.below += part & (0u - static_cast<unsigned>(i < position));
  }
  return p;
}

// A long list with few exclusions: each excluded symbol is looked up in
// it instead of every entry being tested. Fills x as a full walk would;
// exBelow gets the excluded counts before `position`.
inline bool LookUpExclusions(const HscModel& s, const uint8_t* symbols, const uint16_t* counts, unsigned length, unsigned position,
                             Exclusions& x, unsigned& exBelow) {
  const unsigned excluded = s.excludedCount;
  if (length < 32 || excluded * (12 + length / 8) > 4 * length) return false;
  exBelow = 0;
  for (unsigned j = 0; j < excluded; ++j) {
    const void* hit = std::memchr(symbols, s.exclusionList[j], length);
    if (hit == nullptr) continue;
    const unsigned at = static_cast<unsigned>(static_cast<const uint8_t*>(hit) - symbols);
    const unsigned k = counts[at];
    x.Meet(k, 1);
    exBelow += at < position ? k : 0;
  }
  return true;
}

// Notes the participants of a list and excludes them at once; a symbol is
// in a list once, so flagging it early changes nothing for the rest.
inline void ExcludeParticipants(HscModel& s, const uint8_t* symbols, unsigned length) {
  uint8_t* noted = s.exclusionList + s.excludedCount;
  unsigned n = 0;
  for (unsigned i = 0; i < length; ++i) {
    const uint8_t sym = symbols[i];
    noted[n] = sym;
    n += s.excluded[sym] ^ 1u;
    Exclude(s, sym);
  }
  s.excludedCount = static_cast<uint16_t>(s.excludedCount + n);
}

// Position of a byte among the values not excluded.
unsigned AllowedBelow(const HscModel& s, unsigned symbol) {
  unsigned below = symbol;
  for (uint16_t i = 0; i < s.excludedCount; ++i)
    if (s.exclusionList[i] < symbol) --below;
  return below;
}

void Rescale(HscModel& s, uint16_t node) {
  ++s.nodes[node].confidence;
  uint16_t* counts = NodeCounts(s, node);
  const unsigned length = NodeLength(s, node);
  unsigned total = 0;
  uint8_t low = 0;
  for (unsigned i = 0; i < length; ++i) {
    uint16_t c = counts[i];
    if (c > 1) c = static_cast<uint16_t>(c >> 1);
    counts[i] = c;
    total += c;
    low = static_cast<uint8_t>(low + (c < 3));
  }
  s.nodes[node].total = static_cast<uint16_t>(total);
  s.nodes[node].lowCount = low;
}

}  // namespace

namespace {

// EscapeCount of a node of n symbols and the total, whose order's
// estimate for contexts seen once is onceSeen (read only for those).
[[gnu::always_inline]] inline unsigned EscapeOf(unsigned total, unsigned n, unsigned lowSymbols, const uint8_t& onceSeen) {
  const unsigned atLeastOne = lowSymbols > 0 ? lowSymbols : 1;
  // The common case first, with one branch. (A node of one symbol and a
  // total of 2 comes out as atLeastOne below as well.)
  if ((2 * n < total) & (n != 256)) [[likely]]
    return atLeastOne;
  if (total == 1) return onceSeen >= 16 ? 2 : 1;
  if (n == 256) return 1;
  if (n == 1) return atLeastOne;
  unsigned e = lowSymbols * 2 * n / total;
  if (n == total) e += n / 2;
  return e > 0 ? e : 1;
}

}  // namespace

unsigned EscapeCount(const HscModel& s, uint16_t node, unsigned lowSymbols) {
  const ContextNode& nd = s.nodes[node];
  return EscapeOf(nd.total, nd.distinctMinusOne + 1u, lowSymbols, s.onceSeenEscape[nd.order]);
}

// The common case, a byte found in its first context, counted at once
// rather than through the pending record: nothing between the coding and
// the update reads the node's counts, and it is the only context visited.
// The same changes as RecordFound and UpdateFoundAlone, in the same order
// as far as any of them reads another.
[[gnu::noinline]] void RescaleFoundAlone(HscModel& s, uint16_t node);

// A node's running values after one of its n symbols has reached count c
// and its total newTotal; true when the node is due for a rescale.
[[gnu::always_inline]] inline bool CountInNode(ContextNode& nd, unsigned c, uint16_t newTotal, unsigned n) {
  nd.lowCount = static_cast<uint8_t>(nd.lowCount - (c == 3));
  nd.total = newTotal;
  // Down one when the count is below half the mean, else up one to at most
  // 4; the one symbol of a node is its total, never below.
  const unsigned down = n > 1 && (2 * c + 1) * n <= newTotal;
  const uint8_t confidence = static_cast<uint8_t>(nd.confidence - down + ((down ^ 1u) & (nd.confidence < 4)));
  nd.confidence = confidence;
  return newTotal >= kRescaleTotal || confidence == 0;
}

inline void ExtendHitRun(uint8_t& hitRun) { hitRun = static_cast<uint8_t>(hitRun + (hitRun < kHitRunMax)); }

// hitRun is the model's, or a loop's copy of it.
[[gnu::always_inline]] inline void CountFoundAlone(HscModel& s, uint8_t& hitRun, uint16_t node, unsigned at, uint16_t total) {
  ExtendHitRun(hitRun);
  ContextNode& nd = s.nodes[node];
  uint8_t& once = s.onceSeenEscape[nd.order];
  once = static_cast<uint8_t>(once - ((total == 1) & (once > 0)));
  const unsigned c = ++s.counts[at];
  if (CountInNode(nd, c, static_cast<uint16_t>(total + 1), nd.distinctMinusOne + 1u)) [[unlikely]]
    RescaleFoundAlone(s, node);
}

// The first context's coded total: its counts, shifted while predictions
// keep coming true, against an unshifted escape.
struct FirstContextScale {
  uint16_t total;
  unsigned shift;
  unsigned scaled;  // total << shift, where the escape starts
  unsigned coded;   // scaled + the escape count
};

inline FirstContextScale ScaleFirstContext(const HscModel& s, unsigned hitRun, uint16_t node) {
  const ContextNode& nd = s.nodes[node];
  const unsigned shift = FirstContextShift(hitRun, nd.total);
  const unsigned scaled = unsigned{nd.total} << shift;
  return {nd.total, shift, scaled, scaled + EscapeCount(s, node, nd.lowCount)};
}

// A byte found in its first context at `position`, coded and counted at
// once (CountFoundAlone). Kept inline for the per-byte steps below; coder
// and hitRun are the model's, or the packing loop's copies.
[[gnu::always_inline]] inline void EncodeFoundInFirstContext(HscModel& s, ArithmeticCoder& coder, uint8_t& hitRun, uint16_t node,
                                                             unsigned position) {
  const auto [t, sh, scaled, codedTotal] = ScaleFirstContext(s, hitRun, node);
  const unsigned first = s.nodes[node].first;
  const unsigned cum = position == 0 ? 0 : CountsBelow(s.counts, first, position);
  EncodeByReciprocal(coder, cum << sh, (cum + s.counts[first + position]) << sh, ReciprocalOf(codedTotal));
  CountFoundAlone(s, hitRun, node, first + position, t);
}

// With countNow the found symbol is counted at once; else it is recorded
// for UpdateContexts.
template <bool countNow>
[[gnu::always_inline]] inline bool EncodeInFirstContext(HscModel& s, uint16_t node, unsigned symbol) {
  const unsigned first = s.nodes[node].first;
  const unsigned length = NodeLength(s, node);
  const unsigned position = ListPosition(s.symbols, first, length, symbol);
  if (position < length && countNow) {
    EncodeFoundInFirstContext(s, *s.coder, s.hitRun, node, position);
    return true;
  }
  const auto [t, sh, scaled, codedTotal] = ScaleFirstContext(s, s.hitRun, node);
  const Reciprocal reciprocal = ReciprocalOf(codedTotal);
  if (position < length) {
    const unsigned cum = CountsBelow(s.counts, first, position);
    EncodeByReciprocal(*s.coder, cum << sh, (cum + s.counts[first + position]) << sh, reciprocal);
    RecordFound(s, node, position, t);
    return true;
  }
  // Nothing is excluded yet: an escape excludes every symbol of the node.
  EncodeByReciprocal(*s.coder, scaled, codedTotal, reciprocal);
  std::memcpy(s.exclusionList + s.excludedCount, s.symbols + first, length);
  ExcludeNoted(s, length);
  s.hitRun = 0;
  RecordEscape(s, node, t);
  return false;
}

bool CodeInFirstContext(HscModel& s, uint16_t node, unsigned symbol) { return EncodeInFirstContext<false>(s, node, symbol); }

// The decoding searches compare the code's offset with each symbol's upper
// bound instead of dividing for a target first; the later contexts' bounds
// they pass are those the narrowing needs, the first context's compare
// products instead (below). Kept inline for the per-byte step, like the
// encoding.
// Whether the code lies in the first context's escape, past its symbols.
[[gnu::always_inline]] inline bool FirstContextEscapes(const ArithmeticDecoder& d, const FirstContextScale& f) {
  return (d.offset + 1) * f.coded > d.range * f.scaled;
}

// The symbol the code names in a first context that does not escape, its
// interval narrowed to and the byte counted at once; returns its position.
// Decoder and hitRun are the model's, or the unpacking loop's copies.
[[gnu::always_inline]] inline unsigned DecodeFoundInFirstContext(HscModel& s, ArithmeticDecoder& d, uint8_t& hitRun, uint16_t node,
                                                                 const FirstContextScale& f) {
  const uint16_t* counts = NodeCounts(s, node);
  const uint32_t want = (d.offset + 1) * f.coded;
  unsigned cum = 0, i = 0, next;
  // The counts add up to the total, so the search ends within the list.
  while (want > d.range * ((next = cum + counts[i]) << f.shift)) {
    cum = next;
    ++i;
  }
  const Reciprocal r = ReciprocalOf(f.coded);
  const uint64_t scale = decoder_detail::BoundScale(d, r);
  decoder_detail::NarrowToBounds(d, decoder_detail::BoundOf(cum << f.shift, scale, r), decoder_detail::BoundOf(next << f.shift, scale, r));
  CountFoundAlone(s, hitRun, node, s.nodes[node].first + i, f.total);
  return i;
}

template <bool countNow>
[[gnu::always_inline]] inline unsigned DecodeInFirstContext(HscModel& s, uint16_t node) {
  if (countNow) {
    const FirstContextScale f = ScaleFirstContext(s, s.hitRun, node);
    if (!FirstContextEscapes(s.decoder, f)) return NodeSymbols(s, node)[DecodeFoundInFirstContext(s, s.decoder, s.hitRun, node, f)];
  }
  const auto [t, sh, scaled, codedTotal] = ScaleFirstContext(s, s.hitRun, node);
  const unsigned length = NodeLength(s, node);
  const uint8_t* symbols = NodeSymbols(s, node);
  const uint16_t* counts = NodeCounts(s, node);
  ArithmeticDecoder& d = s.decoder;
  // The search needs no bounds: offset < floor(range * c / total) exactly
  // when (offset + 1) * total <= range * c (both below 2^30), so the
  // reciprocal's table load and the bounds it gives wait only for the
  // narrowing, not for the symbol.
  const uint32_t range = d.range;
  const uint32_t want = (d.offset + 1) * codedTotal;
  unsigned cum = 0;
  for (unsigned i = 0; i < length; ++i) {
    const unsigned next = cum + counts[i];
    if (want <= range * (next << sh)) {
      const Reciprocal r = ReciprocalOf(codedTotal);
      const uint64_t scale = decoder_detail::BoundScale(d, r);
      decoder_detail::NarrowToBounds(d, decoder_detail::BoundOf(cum << sh, scale, r), decoder_detail::BoundOf(next << sh, scale, r));
      if constexpr (countNow) {
        CountFoundAlone(s, s.hitRun, node, s.nodes[node].first + i, t);
      } else {
        RecordFound(s, node, i, t);
      }
      return symbols[i];
    }
    cum = next;
  }
  const Reciprocal r = ReciprocalOf(codedTotal);
  decoder_detail::NarrowToBounds(d, decoder_detail::BoundOf(cum << sh, decoder_detail::BoundScale(d, r), r), range);
  std::memcpy(s.exclusionList + s.excludedCount, symbols, length);
  ExcludeNoted(s, length);
  s.hitRun = 0;
  RecordEscape(s, node, t);
  return kEscape;
}

unsigned CodeInFirstContext(HscModel& s, uint16_t node) { return DecodeInFirstContext<false>(s, node); }

// Whether the blocks of 32 the wide forms read for a list stay in the arena.
inline bool BlocksFit(unsigned first, unsigned length) { return first + ((length + 31) & ~31u) <= kArenaEntries; }

// With kWide the participants are summed 32 at a time (participants.h).
template <bool kWide>
bool EncodeInLaterContext(HscModel& s, uint16_t node, unsigned symbol) {
  const ContextNode& nd = s.nodes[node];
  const unsigned length = NodeLength(s, node);
  const uint8_t* symbols = NodeSymbols(s, node);
  const uint16_t* counts = NodeCounts(s, node);
  // The symbol itself is never excluded: a longer context would have held it.
  if (kWide && BlocksFit(nd.first, length)) {
    const unsigned position = ListPosition(s.symbols, nd.first, length, symbol);
    const ParticipantSums p = SumParticipantsWide(symbols, counts, length, position, s.excludedBits);
    const unsigned codedTotal = p.total + EscapeCount(s, node, p.low & 0xFF);
    if (position == length) {
      Encode(*s.coder, p.total, codedTotal, codedTotal);
      ExcludeParticipants(s, symbols, length);
      RecordEscape(s, node, nd.total);
      return false;
    }
    Encode(*s.coder, p.below, p.below + counts[position], codedTotal);
    RecordFound(s, node, position, nd.total);
    return true;
  }
  const unsigned position = PositionOf(symbols, length, symbol);
  Exclusions x{s.excludedCount};
  unsigned exBelow = 0;
  if (LookUpExclusions(s, symbols, counts, length, position, x, exBelow)) {
    const unsigned total = nd.total - x.total;
    const unsigned codedTotal = total + EscapeCount(s, node, (nd.lowCount - x.low) & 0xFF);
    if (position == length) {
      Encode(*s.coder, total, codedTotal, codedTotal);
      ExcludeParticipants(s, symbols, length);
      RecordEscape(s, node, nd.total);
      return false;
    }
    const unsigned below = SumOf(counts, position) - exBelow;
    Encode(*s.coder, below, below + counts[position], codedTotal);
    RecordFound(s, node, position, nd.total);
    return true;
  }
  if (position == length) {
    const Participants p = CountParticipants(s, node, length);
    const unsigned codedTotal = p.total + EscapeCount(s, node, p.low);
    Encode(*s.coder, p.total, codedTotal, codedTotal);
    ExcludeNoted(s, p.noted);
    RecordEscape(s, node, nd.total);
    return false;
  }
  // The participants' total is the node's less the excluded counts, so the
  // walk may stop once it is past the symbol and has met every excluded
  // symbol: none can follow. When the node lacks some excluded symbol it
  // runs to the end and the sums come out the same.
  unsigned i = 0;
  for (; i < position; ++i) x.Meet(counts[i], s.excluded[symbols[i]]);
  const unsigned below = SumOf(counts, position) - x.total;
  for (++i; x.left > 0 && i < length; ++i) x.Meet(counts[i], s.excluded[symbols[i]]);
  const unsigned codedTotal = nd.total - x.total + EscapeCount(s, node, (nd.lowCount - x.low) & 0xFF);
  Encode(*s.coder, below, below + counts[position], codedTotal);
  RecordFound(s, node, position, nd.total);
  return true;
}

bool CodeInLaterContext(HscModel& s, uint16_t node, unsigned symbol) { return EncodeInLaterContext<false>(s, node, symbol); }

namespace {

// One step of a later context's decoding search: cum is the count up to and
// including the next participant. True, with the decoder narrowed to
// [bottom, its bound), when the code lies below that bound; else bottom
// moves up to the bound.
[[gnu::always_inline]] inline bool LandsBelow(ArithmeticDecoder& d, uint32_t offset, unsigned cum, uint64_t scale,
                                              Reciprocal r, uint32_t& bottom) {
  const uint32_t top = decoder_detail::BoundOf(cum, scale, r);
  if (offset < top) {
    decoder_detail::NarrowToBounds(d, bottom, top);
    return true;
  }
  bottom = top;
  return false;
}

}  // namespace

template <bool kWide>
unsigned DecodeInLaterContext(HscModel& s, uint16_t node) {
  const ContextNode& nd = s.nodes[node];
  const unsigned length = NodeLength(s, node);
  const uint8_t* symbols = NodeSymbols(s, node);
  const uint16_t* counts = NodeCounts(s, node);
  uint8_t* noted = s.exclusionList + s.excludedCount;
  ArithmeticDecoder& d = s.decoder;
  const uint32_t offset = d.offset;
  if (kWide && BlocksFit(nd.first, length)) {
    // The participants' total first, for the coded total; then the one
    // below whose bound the code lies, by the target it gives.
    const ParticipantSums p = SumParticipantsWide(symbols, counts, length, length, s.excludedBits);
    const unsigned codedTotal = p.total + EscapeCount(s, node, p.low & 0xFF);
    const ParticipantFound f = FindParticipantWide(symbols, counts, length, DecodeTarget(d, codedTotal), s.excludedBits);
    const Reciprocal r = ReciprocalOf(codedTotal);
    const uint64_t scale = decoder_detail::BoundScale(d, r);
    if (f.position == length) {
      decoder_detail::NarrowToBounds(d, decoder_detail::BoundOf(p.total, scale, r), d.range);
      ExcludeParticipants(s, symbols, length);
      RecordEscape(s, node, nd.total);
      return kEscape;
    }
    decoder_detail::NarrowToBounds(d, decoder_detail::BoundOf(f.below, scale, r), decoder_detail::BoundOf(f.upTo, scale, r));
    RecordFound(s, node, f.position, nd.total);
    return symbols[f.position];
  }
  Exclusions x{s.excludedCount};
  if (unsigned exBelow = 0; LookUpExclusions(s, symbols, counts, length, length, x, exBelow)) {
    const unsigned total = nd.total - x.total;
    const unsigned codedTotal = total + EscapeCount(s, node, (nd.lowCount - x.low) & 0xFF);
    const Reciprocal r = ReciprocalOf(codedTotal);
    const uint64_t scale = decoder_detail::BoundScale(d, r);
    unsigned cum = 0;
    uint32_t bottom = 0;
    for (unsigned i = 0; i < length; ++i) {
      if (s.excluded[symbols[i]]) continue;
      cum += counts[i];
      if (LandsBelow(d, offset, cum, scale, r, bottom)) {
        RecordFound(s, node, i, nd.total);
        return symbols[i];
      }
    }
    decoder_detail::NarrowToBounds(d, bottom, d.range);
    ExcludeParticipants(s, symbols, length);
    RecordEscape(s, node, nd.total);
    return kEscape;
  }
  // Up to the last excluded symbol, noting the participants met; beyond
  // it every symbol takes part, so the total is known from the node's.
  uint8_t at[256 + 1];  // written before the exclusion test, like noted
  unsigned n = 0, i = 0;
  for (; x.left > 0 && i < length; ++i) {
    const unsigned sym = symbols[i], ex = s.excluded[sym];
    noted[n] = static_cast<uint8_t>(sym);
    at[n] = static_cast<uint8_t>(i);
    n += ex ^ 1u;
    x.Meet(counts[i], ex);
  }
  const unsigned walked = i;
  const unsigned total = nd.total - x.total;
  const unsigned codedTotal = total + EscapeCount(s, node, (nd.lowCount - x.low) & 0xFF);
  const Reciprocal r = ReciprocalOf(codedTotal);
  const uint64_t scale = decoder_detail::BoundScale(d, r);
  unsigned cum = 0;
  uint32_t bottom = 0;
  for (unsigned j = 0; j < n; ++j) {
    cum += counts[at[j]];
    if (LandsBelow(d, offset, cum, scale, r, bottom)) {
      RecordFound(s, node, at[j], nd.total);
      return symbols[at[j]];
    }
  }
  for (i = walked; i < length; ++i) {
    cum += counts[i];
    if (LandsBelow(d, offset, cum, scale, r, bottom)) {
      RecordFound(s, node, i, nd.total);
      return symbols[i];
    }
    noted[n++] = symbols[i];
  }
  decoder_detail::NarrowToBounds(d, bottom, d.range);
  ExcludeNoted(s, n);
  RecordEscape(s, node, nd.total);
  return kEscape;
}

unsigned CodeInLaterContext(HscModel& s, uint16_t node) { return DecodeInLaterContext<false>(s, node); }

void CodeOrderMinusOne(HscModel& s, unsigned symbol) {
  unsigned total = 257u - s.excludedCount;
  unsigned low = symbol == kEndSymbol ? total - 1 : AllowedBelow(s, symbol);
  Encode(*s.coder, low, low + 1, total);
}

unsigned CodeOrderMinusOne(HscModel& s) {
  unsigned total = 257u - s.excludedCount;
  unsigned target = DecodeTarget(s.decoder, total);
  DecodeRemove(s.decoder, target, target + 1, total);
  if (target == total - 1) return kEndSymbol;
  unsigned seen = 0;
  for (unsigned v = 0; v < 256; ++v) {
    if (s.excluded[v]) continue;
    if (seen == target) return v;
    ++seen;
  }
  return kEndSymbol;  // not reached: target < the number of allowed values
}

namespace {

// The common case, a byte found in its first context: one count, no new
// symbol, so no call that could need the registers saved.
inline bool UpdateFoundAlone(HscModel& s) {
  if (s.pendingCount != 1 || s.pendingUpdates[0].position == kNone) return false;
  const uint16_t node = s.pendingUpdates[0].node;
  ContextNode& nd = s.nodes[node];
  const unsigned c = ++s.counts[nd.first + s.pendingUpdates[0].position];
  nd.lowCount = static_cast<uint8_t>(nd.lowCount - (c == 3));
  const uint16_t total = ++nd.total;
  const unsigned n = nd.distinctMinusOne + 1u;
  // Down one when the count is below half the mean, else up one to at most 4.
  const unsigned down = (2 * c + 1) * n <= total;
  nd.confidence = static_cast<uint8_t>(nd.confidence - down + ((down ^ 1u) & (nd.confidence < 4)));
  return total < kRescaleTotal && nd.confidence != 0;
}

// The general walk, or the rescale the common case left to it; kept out of
// line so the common case saves no registers.
[[gnu::noinline]] void UpdateVisitedContexts(HscModel& s, uint8_t symbol) {
  if (s.pendingCount == 1 && s.pendingUpdates[0].position != kNone) {
    const uint16_t node = s.pendingUpdates[0].node;
    if (s.nodes[node].total >= kRescaleTotal) {
      ++s.events.rescalesByTotal;
    } else {
      ++s.events.rescalesByConfidence;
    }
    Rescale(s, node);
    return;
  }
  for (int i = s.pendingCount - 1; i >= 0; --i) {
    s.updatingEntry = static_cast<int8_t>(i);
    const uint16_t node = s.pendingUpdates[i].node;
    const uint16_t position = s.pendingUpdates[i].position;
    unsigned c;
    if (position == kNone) {
      AppendSymbol(s, node, symbol);
      c = 1;
    } else {
      c = ++NodeCounts(s, node)[position];
      if (c == 3) --s.nodes[node].lowCount;
    }
    ContextNode& nd = s.nodes[node];
    uint16_t total = ++nd.total;
    unsigned n = nd.distinctMinusOne + 1u;
    // 2c < floor(total / n) exactly when (2c + 1) n <= total.
    if ((2 * c + 1) * n <= total) {
      --nd.confidence;
    } else if (nd.confidence < 4) {
      ++nd.confidence;
    }
    if (total >= kRescaleTotal) {
      ++s.events.rescalesByTotal;
      Rescale(s, node);
    } else if (nd.confidence == 0) {
      ++s.events.rescalesByConfidence;
      Rescale(s, node);
    }
  }
  s.updatingEntry = -1;
}

}  // namespace

void RescaleFoundAlone(HscModel& s, uint16_t node) {
  if (s.nodes[node].total >= kRescaleTotal) {
    ++s.events.rescalesByTotal;
  } else {
    ++s.events.rescalesByConfidence;
  }
  Rescale(s, node);
}

void UpdateContexts(HscModel& s, uint8_t symbol) {
  if (!UpdateFoundAlone(s)) UpdateVisitedContexts(s, symbol);
}

// The per-byte steps: here with the coding they drive, so that the common
// path is one function.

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
[[gnu::always_inline]] inline void EncodeByteFrom(HscModel& s, uint8_t byte, uint16_t node) {
  const uint16_t longestNode = node;
  unsigned longest = node == kNone ? 0 : s.nodes[node].order + 1u;
  unsigned top = s.maxOrder + 1u;
  bool counted = false;
  if (node != kNone && !(counted = EncodeInFirstContext<true>(s, node, byte))) {
    while ((node = FindNextContext(s)) != kNone && !EncodeInLaterContext<kWide>(s, node, byte)) {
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
[[gnu::always_inline]] inline unsigned DecodeSymbolFrom(HscModel& s, uint16_t node) {
  const uint16_t longestNode = node;
  unsigned longest = node == kNone ? 0 : s.nodes[node].order + 1u;
  unsigned top = s.maxOrder + 1u;
  unsigned symbol = kEscape;
  bool counted = false;
  if (node != kNone && !(counted = (symbol = DecodeInFirstContext<true>(s, node)) != kEscape)) {
    while ((node = FindNextContext(s)) != kNone && (symbol = DecodeInLaterContext<kWide>(s, node)) == kEscape) {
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

// The first context's coded total: its counts shifted by `shift` while
// predictions keep coming true, against an unshifted escape, starting at
// `scaled`.
struct FirstContextCode {
  unsigned shift;
  unsigned scaled;
  unsigned coded;
};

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
  // The byte's position in a first context, coded there, or n when the
  // context lacks it (nothing coded). A single symbol seen more than once
  // (escape 1) is far more likely than its escape.
  [[gnu::always_inline]] unsigned CodeInFirstContext(const uint8_t* symbols, const uint16_t* counts, unsigned first, unsigned n,
                                                     const FirstContextCode& f, bool likely) {
    if (n == 1) {
      if (symbols[first] != byte) return 1;
      if (likely) {
        EncodeLikelyFirst(coder, f.scaled, ReciprocalOf(f.coded));
        return 0;
      }
    }
    const unsigned position = n == 1 ? 0 : ListPosition(symbols, first, n, byte);
    if (position == n) return n;
    const unsigned cum = position == 0 ? 0 : CountsBelow(counts, first, position);
    EncodeByReciprocal(coder, cum << f.shift, (cum + counts[first + position]) << f.shift, ReciprocalOf(f.coded));
    return position;
  }
  // A context of one symbol seen before, whose escape is then 1: coded when
  // the byte is that symbol.
  [[gnu::always_inline]] bool CodeLikelyOne(uint8_t symbol, unsigned scaled) {
    if (symbol != byte) return false;
    EncodeLikelyFirst(coder, scaled, ReciprocalOf(scaled + 1));
    return true;
  }
  // After a byte coded in its first context.
  bool Coded(uint8_t) { return true; }
  // Any other byte; true while there are more.
  bool Slowly(HscModel& s, uint16_t node, uint32_t&) {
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
  [[gnu::always_inline]] unsigned CodeInFirstContext(const uint8_t*, const uint16_t* counts, unsigned first, unsigned n,
                                                     const FirstContextCode& f, bool) {
    ArithmeticDecoder& d = decoder;
    // offset < floor(range * c / total) exactly when (offset + 1) * total
    // <= range * c (both below 2^30): the search needs no bounds, so the
    // reciprocal's load waits only for the narrowing.
    const uint32_t want = (d.offset + 1) * f.coded;
    if (want > d.range * f.scaled) return n;
    // The counts add up to the total, so the search ends within the list.
    unsigned cum = 0, i = 0, next;
    while (want > d.range * ((next = cum + counts[first + i]) << f.shift)) {
      cum = next;
      ++i;
    }
    const Reciprocal r = ReciprocalOf(f.coded);
    const uint64_t scale = decoder_detail::BoundScale(d, r);
    decoder_detail::NarrowToBounds(d, decoder_detail::BoundOf(cum << f.shift, scale, r), decoder_detail::BoundOf(next << f.shift, scale, r));
    return i;
  }
  [[gnu::always_inline]] bool CodeLikelyOne(uint8_t, unsigned scaled) {
    ArithmeticDecoder& d = decoder;
    if ((d.offset + 1) * (scaled + 1) > d.range * scaled) return false;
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
  bool Slowly(HscModel& s, uint16_t node, uint32_t&) {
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
[[gnu::always_inline]] inline void PrefetchSuccessor(const ContextNode* nodes, const ContextNode& node) {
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
[[gnu::always_inline]] inline void CodeLoop(HscModel& s, Side& side) {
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
    // context the successor of the last: the shortest way through.
    bool more = true;
    while (node != kNone) {
      ContextNode& nd = nodes[node];
      PrefetchSuccessor(nodes, nd);
      const uint16_t t = nd.total;
      if (nd.distinctMinusOne != 0 || t == 1 || nd.order < maxOrder) break;
      const uint8_t byte = symbols[nd.first];
      if (!side.CodeLikelyOne(byte, unsigned{t} << FirstContextShift(hitRun, t))) break;
      ExtendHitRun(hitRun);
      const uint16_t count = static_cast<uint16_t>(t + 1);  // its count is the node's total
      counts[nd.first] = count;
      if (CountInNode(nd, count, count, 1)) [[unlikely]]
        RescaleFoundAlone(s, node);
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
      const uint16_t t = nd.total;
      const unsigned n = nd.distinctMinusOne + 1u, first = nd.first;
      const unsigned shift = FirstContextShift(hitRun, t);
      const unsigned scaled = unsigned{t} << shift;
      const FirstContextCode f{shift, scaled, scaled + EscapeOf(t, n, nd.lowCount, s.onceSeenEscape[nd.order])};
      const unsigned position = side.CodeInFirstContext(symbols, counts, first, n, f, t > 1);
      if (position < n) {
        const unsigned order = nd.order;
        const uint8_t byte = symbols[first + position];
        ExtendHitRun(hitRun);
        if (t == 1) [[unlikely]] {
          uint8_t& once = s.onceSeenEscape[order];
          once = static_cast<uint8_t>(once - (once > 0));
        }
        const unsigned c = ++counts[first + position];
        if (CountInNode(nd, c, static_cast<uint16_t>(t + 1), n)) [[unlikely]]
          RescaleFoundAlone(s, node);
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
    more = side.Slowly(s, node, history);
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

VARK_FOR_BIT_INSTRUCTIONS void EncodeHscInputWithBitInstructions(HscModel& s, CodingStreams& io) {
  EncodeLoop<true>(s, io);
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

bool DecodeHscOutput(HscModel& s, CodingStreams& io, uint32_t limit) { return DecodeLoop<false>(s, io, limit); }

VARK_FOR_BIT_INSTRUCTIONS bool DecodeHscOutputWithBitInstructions(HscModel& s, CodingStreams& io, uint32_t limit) {
  return DecodeLoop<true>(s, io, limit);
}
