// The HSC method (type 0x22): an order-4 finite-context model with escapes
// and exclusions over the arithmetic coder. The packed stream is the bare
// coder output, ended by the model's end symbol.
#pragma once
#include <cstdint>

inline constexpr uint8_t kHscType = 0x22;

// Packs the input file into the output. Presets the CRC, zeroes inputTotal,
// sets Header.type; afterwards outputTotal is the packed size and the CRC
// register covers every byte read.
void PackHsc();

// Unpacks (or tests) one member from the input into the output. The caller
// has preset the CRC and zeroed outputTotal. Output stops at
// Header.originalSize: a stream that would run past it sets
// streams.outputOverrun.
void UnpackHsc();

// Packs at most budget bytes of the input, counting instead of writing, and
// returns the packed size. CRC, inputTotal and Header stay untouched.
uint32_t TrialHsc(uint16_t budget);
