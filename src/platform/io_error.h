// The platform's I/O-error exit: one line naming the operation and the name,
// then the exit code kIoErrorExit.
#pragma once
#include <string_view>

inline constexpr int kIoErrorExit = 12;
[[noreturn]] void IoErrorExit(std::string_view operation, std::string_view name);
