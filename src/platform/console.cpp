#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host_files.h"
#include "platform/io_error.h"
#include "platform/terminal_device.h"

// Nothing is buffered: every message is one write, so output to the
// terminal and to standard output can never overtake each other.

namespace {

struct ConsoleState {
  MessageTarget target = MessageTarget::StandardOutput;
  int onTerminal = -1;  // -1: not asked yet
  std::string programName = "vark";
  std::string shownField;  // the progress field on screen since the last remember
  bool fieldShown = false;
};
ConsoleState console;

bool WriteAll(int fd, std::string_view text) {
  return ::WriteAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

int MessageFd() {
  if (console.target == MessageTarget::TerminalOrStandardOutput) {
    int tty = TerminalDevice();
    if (tty >= 0) return tty;
  }
  return STDOUT_FILENO;
}

constexpr std::string_view kToProgressColumn = "\r\x1b[70C";

// A log keeps whole lines: a carriage return only serves a screen.
std::string WithoutReturns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

}  // namespace

void SetMessageTarget(MessageTarget target) {
  console.target = target;
  console.onTerminal = -1;
}

bool MessagesOnTerminal() {
  if (console.onTerminal < 0) console.onTerminal = ::isatty(MessageFd()) ? 1 : 0;
  return console.onTerminal == 1;
}

void WriteMessage(std::string_view text) {
  int fd = MessageFd();
  const bool ok = MessagesOnTerminal() ? WriteAll(fd, text) : WriteAll(fd, WithoutReturns(text));
  if (!ok) IoErrorExit("write", fd == STDOUT_FILENO ? "standard output" : "/dev/tty");
}

void WriteMessageUnchecked(std::string_view text) {
  // Nothing is built for a text without returns: the message of exhausted
  // memory comes here too.
  if (MessagesOnTerminal() || text.find('\r') == std::string_view::npos) {
    WriteAll(MessageFd(), text);
  } else {
    WriteAll(MessageFd(), WithoutReturns(text));
  }
}

void WriteStandardOutput(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  if (!WriteAll(STDOUT_FILENO, out)) IoErrorExit("write", "standard output");
}

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

void SetProgramName(std::string_view name) { console.programName.assign(name); }

void WriteStandardError(std::string_view text) { WriteAll(STDERR_FILENO, text); }

// Warnings and reasons carry names of files and members: no byte of theirs
// may reach the terminal as a command.
void WriteErrorLine(std::string_view text) {
  std::string line = console.programName;
  line.append(": ").append(Printable(text)).append("\n");
  WriteStandardError(line);
}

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

void EchoFailureOffTerminal(std::string_view text) {
  if (!MessagesOnTerminal()) WriteErrorLine(text);
}

void WriteConsoleDevice(std::string_view text) {
  int tty = TerminalDevice();
  if (tty >= 0) WriteAll(tty, text);  // the screen is a courtesy; errors change nothing
}

void RememberProgressPosition() {
  console.fieldShown = false;
  console.shownField.clear();
}

void MoveToProgressPosition() {
  if (MessagesOnTerminal()) {
    WriteConsoleDevice(kToProgressColumn);
  } else {
    WriteMessage(" ");
  }
}

void WriteProgressField(std::string_view field) {
  if (console.fieldShown && console.shownField == field) return;
  std::string out(kToProgressColumn);
  out.append(field);
  WriteConsoleDevice(out);
  console.shownField.assign(field);
  console.fieldShown = true;
}
