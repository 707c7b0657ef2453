// The console and the keyboard of a program: messages go to the message
// stream (standard output, or for the self-extractor the terminal); the
// progress field and the ratio go straight to the console device; keys
// come from the controlling terminal. A program has one Console, which
// keeps what it learned of its streams and what it shows on the screen;
// the engine has none and writes nothing.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/break_signal.h"

enum class MessageTarget { StandardOutput, TerminalOrStandardOutput };

struct TerminalMode;  // the host's record of the terminal's mode

inline constexpr int kNoTerminal = -1;      // nobody can answer
inline constexpr int kKeyInterrupted = -2;  // a break came while waiting

class Console {
 public:
  // programName begins every line on standard error.
  explicit Console(MessageTarget target = MessageTarget::StandardOutput, std::string programName = "vark");
  Console(const Console&) = delete;
  // Where messages go, and the name that begins the lines on standard error.
  void SetMessageTarget(MessageTarget target) {
    target_ = target;
    onTerminal_ = -1;
  }
  void SetProgramName(std::string_view name) { programName_.assign(name); }
  Console& operator=(const Console&) = delete;
  ~Console();  // puts the terminal back as it was

  // True when messages go to a terminal. Otherwise they form a log (a pipe,
  // a file): carriage returns are dropped from them, the move to the
  // progress field is one blank, and nothing pauses.
  bool MessagesOnTerminal();

  // Writes a message at once; false when it cannot be written (the caller
  // ends the program through its I/O-error exit, MessageStreamName() naming
  // the stream).
  bool WriteMessage(std::string_view text);
  // The same without any check (used by the fatal error path).
  void WriteMessageUnchecked(std::string_view text);
  const char* MessageStreamName();
  // Raw bytes to standard output in one write (the help screen); "\r\n" is
  // written as "\n". False when it cannot be written.
  bool WriteStandardOutput(std::string_view text);

  // Lines on standard error; one that cannot be written changes nothing.
  // programName + ": " + text, made printable.
  void WriteErrorLine(std::string_view text);
  // A message on standard output that says why the run fails, once more as
  // one line on standard error when the messages do not reach a terminal:
  // a log must not hide why the exit status is not 0. On a terminal nothing
  // is written twice.
  void EchoFailureOffTerminal(std::string_view text);
  // Raw text to standard error.
  static void WriteStandardError(std::string_view text);

  // Straight to the console device; dropped when there is no terminal.
  void WriteConsoleDevice(std::string_view text);
  void RememberProgressPosition();
  // On a terminal, back to column 70 of the remembered line (true); in a
  // log, a blank between a member's text and its verdict, written as a
  // message (false when that write failed).
  bool MoveToProgressPosition();
  // The move to the progress field, then the field; a field equal to the
  // one already shown there since the last RememberProgressPosition is not
  // written again.
  void WriteProgressField(std::string_view field);

  // One key from the controlling terminal, without echo: kNoTerminal when
  // nobody can answer, kKeyInterrupted when a break (polled by breakPoll)
  // came while waiting.
  int ReadKey(BreakPoll breakPoll);
  bool HaveTerminal();
  // Puts the terminal back as it was (after each key, and at the end).
  void RestoreTerminal();

 private:
  int TerminalDevice();
  int MessageFd();

  MessageTarget target_;
  std::string programName_;
  int onTerminal_ = -1;   // -1: not asked yet
  int terminal_ = -2;     // -2: not opened yet; -1: none
  std::string shownField_;  // the progress field on screen since the last remember
  bool fieldShown_ = false;
  std::unique_ptr<TerminalMode> savedMode_;  // taken at the first key
  bool modeChanged_ = false;
};

// A name as shown on the terminal and in logs: bytes below 0x20 and 0x7F,
// which a terminal would take for commands (retitle, clear, move), become
// "?". Names themselves are never changed.
std::string Printable(std::string_view text);
