/*
 * Holds the run's shared records; a break only sets breakRequested, which the poll reads later.
 */
#include "driver/program_state.h"

OptionSet Options;
Host ProgramHost;
Console ProgramConsole;
ProgramRecord Program;
std::atomic<int> breakRequested{0};

void NoteBreak(int) { breakRequested = 1; }

namespace {
bool Polled(void*) { return breakRequested != 0; }
}  // namespace

BreakPoll ProgramBreakPoll() { return BreakPoll{Polled, nullptr}; }
