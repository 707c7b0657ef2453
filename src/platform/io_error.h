// The platform's I/O-error exit: one line naming the operation and the name,
// the program's cleanup, then the exit code kIoErrorExit.
#pragma once
#include <string_view>

inline constexpr int kIoErrorExit = 12;
[[noreturn]] void IoErrorExit(std::string_view operation, std::string_view name);

// What the program removes when it ends abnormally (its unfinished files);
// the I/O-error exit runs it as a fatal error does.
void SetIoErrorCleanup(void (*cleanup)());

// A closed pipe and a file-size limit would end the program by a signal,
// without any cleanup. Ignored, the write fails and is reported instead.
void IgnoreWriteFailureSignals();
