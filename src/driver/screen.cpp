/*
 * Passes the flows' output and key requests to ProgramConsole and decides what a failure means.
 * WriteMessage, WriteStandardOutput and MoveToProgressPosition end the program when the console
 * reports failure; the other writers return regardless. Warnings build on each other:
 * WriteSkipWarning goes through WriteWarning to WriteErrorLine.
 */
#include "driver/screen.h"

#include "driver/program_end.h"
#include "driver/program_state.h"

bool MessagesOnTerminal() { return ProgramConsole.MessagesOnTerminal(); }

void WriteMessage(std::string_view text) {
  if (!ProgramConsole.WriteMessage(text)) IoErrorExit("write", ProgramConsole.MessageStreamName());
}

void WriteMessageUnchecked(std::string_view text) { ProgramConsole.WriteMessageUnchecked(text); }

void WriteStandardOutput(std::string_view text) {
  if (!ProgramConsole.WriteStandardOutput(text)) IoErrorExit("write", "standard output");
}

void WriteErrorLine(std::string_view text) { ProgramConsole.WriteErrorLine(text); }

void WriteWarning(std::string_view text) {
  std::string line = "warning: ";
  WriteErrorLine(line.append(text));
}

void WriteSkipWarning(std::string_view what, std::string_view reason) {
  std::string text = "skipped ";
  text.append(what).append(": ").append(reason);
  WriteWarning(text);
}

void WriteHostReason(std::string_view text) { WriteErrorLine(text); }

// Take is called only when a failure is pending; false tells the caller that no line was written.
bool WriteLastHostFailure() {
  if (!ProgramHost.failure.Pending()) return false;
  WriteHostReason(ProgramHost.failure.Take());
  return true;
}

void EchoFailureOffTerminal(std::string_view text) { ProgramConsole.EchoFailureOffTerminal(text); }

void WriteStandardError(std::string_view text) { Console::WriteStandardError(text); }

void WriteConsoleDevice(std::string_view text) { ProgramConsole.WriteConsoleDevice(text); }

void RememberProgressPosition() { ProgramConsole.RememberProgressPosition(); }

void MoveToProgressPosition() {
  if (!ProgramConsole.MoveToProgressPosition()) IoErrorExit("write", ProgramConsole.MessageStreamName());
}

void WriteProgressField(std::string_view field) { ProgramConsole.WriteProgressField(field); }

bool HaveTerminal() { return ProgramConsole.HaveTerminal(); }

int WaitKey() {
  int key = ProgramConsole.ReadKey(ProgramBreakPoll());
  // FatalError does not return, so callers never see kKeyInterrupted and need to handle only
  // kNoTerminal.
  if (key == kKeyInterrupted) FatalError(ErrorCode::Interrupted);
  return key;
}

char AnswerKey() {
  int key = WaitKey();
  // Tested while the key is still an int, before the cast to char could make the marker look like
  // a typed character.
  if (key == kNoTerminal) return 0;
  char c = static_cast<char>(key);
  WriteMessage(std::string(1, c));
  // Lower-case letters lie 0x20 above their capitals: 'y' (0x79) becomes 'Y' (0x59).
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}
