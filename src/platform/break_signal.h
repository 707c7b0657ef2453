// Ctrl-C, SIGTERM and SIGHUP only set breakRequested; the coding streams
// poll it.
#pragma once
#include <atomic>

// Atomic, so that packing threads may poll it too; lock-free, so the
// signal handler may set it.
extern std::atomic<int> breakRequested;
static_assert(std::atomic<int>::is_always_lock_free);
void InstallBreakHandler();
// Keeps the break signals from the calling thread, so that they reach the
// main thread; for worker threads, which poll breakRequested instead.
void BlockBreakSignals();
