// The program's console, as its flows use it: messages that must reach the
// screen (one that cannot be written ends the program through the I/O-error
// exit), lines on standard error, the progress field, keys and the count of
// lines that decides the pause.
#pragma once
#include <string>
#include <string_view>

#include "platform/console.h"

bool MessagesOnTerminal();
void WriteMessage(std::string_view text);
void WriteMessageUnchecked(std::string_view text);
void WriteStandardOutput(std::string_view text);
// "vark: " + text on standard error.
void WriteErrorLine(std::string_view text);
// "vark: warning: " + text.
void WriteWarning(std::string_view text);
// "vark: warning: skipped " + what + ": " + reason.
void WriteSkipWarning(std::string_view what, std::string_view reason);
// The host's reason for a failure that the message on standard output names
// in DOS terms.
void WriteHostReason(std::string_view text);
// The run's last host failure, when one is pending: true when its line was
// written.
bool WriteLastHostFailure();
void EchoFailureOffTerminal(std::string_view text);
void WriteStandardError(std::string_view text);
void WriteConsoleDevice(std::string_view text);
void RememberProgressPosition();
void MoveToProgressPosition();
void WriteProgressField(std::string_view field);
bool HaveTerminal();

// One key from the terminal; kNoTerminal when nobody can answer. A break
// while waiting ends the program with error 27.
int WaitKey();
// One key for a question: echoed, then returned upper-cased ("a".."z" only).
// Without a terminal it returns 0 (no answer); a break while waiting ends
// the program with error 27.
char AnswerKey();

// Each program's own: counts one console line and pauses when due, and the
// pause prompt ("Press any key to continue...", one key, then a carriage
// return).
void CountLine();
void PressAnyKey();
