// Runs coding-stream code on bytes in memory: TestJob() reads `input` and
// writes into a buffer.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "support/codec_test_job.h"

// Points TestJob() at `input` (from its start) and at an empty output, runs
// body, and returns what was written.
std::vector<uint8_t> RunOnBytes(const std::vector<uint8_t>& input, const std::function<void()>& body);
