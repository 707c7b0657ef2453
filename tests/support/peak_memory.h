// How much a piece of work raised the process's peak resident memory: the
// peak is reset to the current size first (/proc/self/clear_refs), so work
// done before does not count. Not meaningful under a sanitizer, whose
// shadow memory grows with every allocation.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

// KiB by which the peak rose while work ran; nothing when the system cannot
// reset or report the peak.
std::optional<uint64_t> PeakGrowthKib(const std::function<void()>& work);
