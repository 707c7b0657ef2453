// The records of the program's one run, which its command line, its flows,
// its messages and its end share: the options the command line gave, the
// host record the run works with, the console, the count of lines on the
// screen, the exit status, and the note of a break. They are the program's
// own (vark and the self-extractor each have them); the engine is handed
// what it needs and keeps nothing program-wide.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/break_signal.h"
#include "platform/console.h"
#include "platform/host.h"
#include "select/options.h"

extern OptionSet Options;
extern Host ProgramHost;
extern Console ProgramConsole;

struct ProgramRecord {
  uint16_t screenLines = 0;
  uint8_t exitStatus = 0;
  // Where the walk of a damaged archive stopped, for the line after "Error
  // in archive".
  std::optional<uint64_t> walkStoppedAt;
};
extern ProgramRecord Program;

// Set by the break handler (Ctrl-C, SIGTERM, SIGHUP), which does nothing
// else; atomic and lock-free, so the handler may set it and workers poll it.
extern std::atomic<int> breakRequested;
static_assert(std::atomic<int>::is_always_lock_free);
// The handler InstallBreakHandler takes, and the poll the platform's waits take.
void NoteBreak(int signal);
BreakPoll ProgramBreakPoll();
