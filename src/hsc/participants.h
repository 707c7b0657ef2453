// A later context's participants, the symbols of its list not excluded by
// the longer contexts visited for the byte: their counts summed, and the
// one whose interval holds a decoding target found. A form built for the
// wide vectors tests 32 symbols at once against the bitmap of the excluded
// values; the callers keep the portable walks beside it and pick one the
// way the per-byte loops are picked (HasWideVectors).
#pragma once
#include <cstdint>

// What the participants of a list come to.
struct ParticipantSums {
  unsigned total;  // their counts
  unsigned low;    // how many have a count below 3
  unsigned below;  // their counts before the position asked for
};

// The excluded values, one bit each (value v is bit v % 8 of byte v / 8).
struct ExclusionBits {
  alignas(16) uint8_t bytes[32];
};

// The participant whose cumulative interval holds the target, if any.
struct ParticipantFound {
  unsigned position;  // in the list; the length when none holds it
  unsigned below;     // participants' counts before it (their total if none)
  unsigned upTo;      // the same with its own count
};

// Both read whole blocks of 32 symbols and counts past the list's end
// (taking no part); the caller's arena has room for them (kBlockSlack).
ParticipantSums SumParticipantsWide(const uint8_t* symbols, const uint16_t* counts, unsigned length, unsigned position,
                                    const ExclusionBits& excluded);
// The first participant whose counts up to and including its own exceed
// target.
ParticipantFound FindParticipantWide(const uint8_t* symbols, const uint16_t* counts, unsigned length, unsigned target,
                                     const ExclusionBits& excluded);
