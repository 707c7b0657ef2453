/*
 * Reads one key for a prompt; a break while waiting becomes a fatal error.
 */
#include <string>

#include "platform/console.h"
#include "platform/console_messages.h"
#include "platform/fatal_error.h"

int WaitKey() {
  int key = ReadKey();
  if (key == kKeyInterrupted) FatalError(ErrorCode::Interrupted);
  return key;
}

char AnswerKey() {
  int key = WaitKey();
  // With no terminal, nothing is echoed and 0 is returned.
  if (key == kNoTerminal) return 0;
  char c = static_cast<char>(key);
  WriteMessage(std::string(1, c));
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}
