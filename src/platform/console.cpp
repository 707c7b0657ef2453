#include "platform/console.h"

#include <unistd.h>

#include "platform/io_error.h"

// Placeholder console: standard output only, no terminal.
void SetMessageTarget(MessageTarget) {}
void WriteMessage(std::string_view text) {
  if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    IoErrorExit("write", "standard output");
}
void WriteMessageUnchecked(std::string_view text) {
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) {
  }
}
void WriteStandardOutput(std::string_view text) { WriteMessage(text); }
void WriteConsoleDevice(std::string_view) {}
void RememberProgressPosition() {}
void MoveToProgressPosition() {}
void WriteProgressField(std::string_view) {}
int ReadKey() { return kNoTerminal; }
bool HaveTerminal() { return false; }
void RestoreTerminal() {}
