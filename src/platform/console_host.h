// What the console's lines (console_lines.cpp) ask of the host, defined by
// each host's console.cpp.
#pragma once
#include <string_view>

inline constexpr int kStandardOutputFd = 1;
inline constexpr int kStandardErrorFd = 2;

namespace console_host {

// The name of the console device in messages ("/dev/tty", "CONOUT$").
extern const char* const kTerminalName;

// Writes all of text, in order, at the descriptor's own position.
bool WriteAll(int fd, std::string_view text);
bool IsTerminal(int fd);
// Puts field at column 70 of the cursor's line of the terminal fd.
void WriteAtProgressColumn(int fd, std::string_view field);

}  // namespace console_host
