// The one entry every fuzz target defines. libFuzzer calls it in the fuzz
// build; the replay driver calls it for each corpus file in every build.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
