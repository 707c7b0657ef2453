// Console and keyboard. Messages go to the message stream (standard output,
// or for the self-extractor the terminal); the progress field and the ratio
// go straight to the console device. Keys come from the controlling terminal.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

enum class MessageTarget { StandardOutput, TerminalOrStandardOutput };
void SetMessageTarget(MessageTarget target);

// True when messages go to a terminal. Otherwise they form a log (a pipe,
// a file): carriage returns are dropped from them, the move to the progress
// field is one blank, and nothing pauses.
bool MessagesOnTerminal();

// Writes a message at once; a failure ends the program through the
// platform's I/O-error exit.
void WriteMessage(std::string_view text);
// The same without any check (used by the fatal error path).
void WriteMessageUnchecked(std::string_view text);
// Raw bytes to standard output in one write (the help screen); "\r\n" is
// written as "\n". Checked like WriteMessage.
void WriteStandardOutput(std::string_view text);

// A name as shown on the terminal and in logs: bytes below 0x20 and 0x7F,
// which a terminal would take for commands (retitle, clear, move), become
// "?". Names themselves are never changed.
std::string Printable(std::string_view text);

// The name that begins every line on standard error ("vark" unless set).
void SetProgramName(std::string_view name);

// Lines on standard error; one that cannot be written changes nothing.
// "vark: " + text.
void WriteErrorLine(std::string_view text);
// "vark: warning: " + text.
void WriteWarning(std::string_view text);
// "vark: warning: skipped " + what + ": " + reason.
void WriteSkipWarning(std::string_view what, std::string_view reason);
// WriteErrorLine for the host's reason for a failure that the message on
// standard output names in DOS terms.
void WriteHostReason(std::string_view text);
// A message on standard output that says why the run fails (a fatal error,
// a member that failed, a warning that ends the run), once more as one line
// "vark: " + text on standard error when the messages do not reach a
// terminal: a log must not hide why the exit status is not 0. On a terminal
// nothing is written twice.
void EchoFailureOffTerminal(std::string_view text);
// Raw text to standard error.
void WriteStandardError(std::string_view text);

// Straight to the console device; dropped when there is no terminal.
void WriteConsoleDevice(std::string_view text);
void RememberProgressPosition();
// On a terminal, back to column 70 of the remembered line; in a log, a blank
// between a member's text and its verdict.
void MoveToProgressPosition();
// MoveToProgressPosition, then the field; a field equal to the one already
// shown there since the last RememberProgressPosition is not written again.
void WriteProgressField(std::string_view field);

inline constexpr int kNoTerminal = -1;   // nobody can answer
inline constexpr int kKeyInterrupted = -2;  // a break came while waiting
// One key from the controlling terminal, without echo.
int ReadKey();
bool HaveTerminal();
// Puts the terminal back as it was (also run at exit).
void RestoreTerminal();
