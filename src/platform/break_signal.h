// The break signals: Ctrl-C, SIGTERM and SIGHUP. A program hooks them to a
// handler of its own, which only notes that a break came; the engine polls
// that note through the poll it is given (BreakPoll, the codec jobs' hooks).
#pragma once

// Hooks SIGINT, SIGTERM and SIGHUP to onBreak, without SA_RESTART: a key
// wait must see the break.
void InstallBreakHandler(void (*onBreak)(int signal));
// Keeps the break signals from the calling thread, so that they reach the
// main thread; for worker threads, which poll the break instead.
void BlockBreakSignals();

// Whether a break has come, for the platform's waits and reads.
struct BreakPoll {
  bool (*poll)(void* context) = nullptr;
  void* context = nullptr;
  bool operator()() const { return poll != nullptr && poll(context); }
};
