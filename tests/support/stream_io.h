// Runs coding-stream code on bytes in memory: the input and output handles
// are temporary files behind the scenes.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

// Makes `input` the input file (Driver.inputHandle, positioned at 0) and an
// empty file the output (Driver.outputHandle), runs body, and returns what
// was written to the output. Both handles are closed afterwards.
std::vector<uint8_t> RunOnBytes(const std::vector<uint8_t>& input, const std::function<void()>& body);
