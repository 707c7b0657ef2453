// A deterministic stand-in for an executable: code-like bytes, tables of
// increasing words, zero padding and copies of earlier stretches at every
// distance, so long inputs reach the rare paths of both methods on any
// machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> SyntheticBinary(size_t size, uint32_t seed);
