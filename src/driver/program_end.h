// How the program ends: every end goes through ProgramEnd, thrown where the
// end is decided and caught at the program's entry, which puts the terminal
// back and exits with the code. A run of the engine under way gives up its
// unfinished files as the end passes through it.
#pragma once
#include <string_view>

#include "archive/archive_run.h"
#include "platform/run_failure.h"

struct ProgramEnd {
  int exitCode;
};

// Ends the program with the exit code (help screen, declined questions,
// the end of every run).
[[noreturn]] void EndProgram(int exitCode);

// Each program's own: its message of the failure (on standard output, and
// off the terminal once more on standard error), the host's reason where
// the failure is the host's, then the end with the code as exit status.
[[noreturn]] void FatalError(ErrorCode code);

// The I/O-error exit: one line on standard error naming the operation, the
// name and the host's reason (errno, or `error`), then the end with
// kIoErrorExit.
inline constexpr int kIoErrorExit = static_cast<int>(ErrorCode::IoError);
[[noreturn]] void IoErrorExit(std::string_view operation, std::string_view name);
[[noreturn]] void IoErrorExit(std::string_view operation, std::string_view name, int error);

// Ends the program as a failed run of the engine asks; returns when it did
// not fail.
void EndOnFailure(const RunOutcome& outcome);
