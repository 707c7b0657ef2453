// The console's lines, the same on every host: where messages go, how a
// log differs from a screen, the progress field, standard error's lines.
// What only the host knows is in console_host.h.
#include <string>

#include "platform/console.h"
#include "platform/console_host.h"

// Nothing is buffered: every message is one write, so output to the
// terminal and to standard output can never overtake each other.

namespace {

bool WriteAll(int fd, std::string_view text) { return console_host::WriteAll(fd, text); }

// A log keeps whole lines: a carriage return only serves a screen.
std::string WithoutReturns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

}  // namespace

int Console::MessageFd() {
  if (target_ == MessageTarget::TerminalOrStandardOutput) {
    const int screen = TerminalDevice();
    if (screen >= 0) return screen;
  }
  return kStandardOutputFd;
}

bool Console::MessagesOnTerminal() {
  if (onTerminal_ < 0) onTerminal_ = console_host::IsTerminal(MessageFd()) ? 1 : 0;
  return onTerminal_ == 1;
}

bool Console::WriteMessage(std::string_view text) {
  int fd = MessageFd();
  return MessagesOnTerminal() ? WriteAll(fd, text) : WriteAll(fd, WithoutReturns(text));
}

const char* Console::MessageStreamName() { return MessageFd() == kStandardOutputFd ? "standard output" : console_host::kTerminalName; }

void Console::WriteMessageUnchecked(std::string_view text) {
  // Nothing is built for a text without returns: the message of exhausted
  // memory comes here too.
  if (MessagesOnTerminal() || text.find('\r') == std::string_view::npos) {
    WriteAll(MessageFd(), text);
  } else {
    WriteAll(MessageFd(), WithoutReturns(text));
  }
}

bool Console::WriteStandardOutput(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return WriteAll(kStandardOutputFd, out);
}

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

void Console::WriteStandardError(std::string_view text) { WriteAll(kStandardErrorFd, text); }

// Warnings and reasons carry names of files and members: no byte of theirs
// may reach the terminal as a command.
void Console::WriteErrorLine(std::string_view text) {
  std::string line = programName_;
  line.append(": ").append(Printable(text)).append("\n");
  WriteStandardError(line);
}

void Console::EchoFailureOffTerminal(std::string_view text) {
  if (!MessagesOnTerminal()) WriteErrorLine(text);
}

void Console::WriteConsoleDevice(std::string_view text) {
  const int screen = TerminalDevice();
  if (screen >= 0) WriteAll(screen, text);  // the screen is a courtesy; errors change nothing
}

void Console::RememberProgressPosition() {
  fieldShown_ = false;
  shownField_.clear();
}

bool Console::MoveToProgressPosition() {
  if (MessagesOnTerminal()) {
    const int screen = TerminalDevice();
    if (screen >= 0) console_host::WriteAtProgressColumn(screen, "");
    return true;
  }
  return WriteMessage(" ");
}

void Console::WriteProgressField(std::string_view field) {
  if (fieldShown_ && shownField_ == field) return;
  const int screen = TerminalDevice();
  if (screen >= 0) console_host::WriteAtProgressColumn(screen, field);
  shownField_.assign(field);
  fieldShown_ = true;
}

bool Console::HaveTerminal() { return TerminalDevice() >= 0; }
