#include "platform/console.h"

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/host_files.h"

struct TerminalMode {
  struct termios mode;
};

// Nothing is buffered: every message is one write, so output to the
// terminal and to standard output can never overtake each other.

namespace {

bool WriteAll(int fd, std::string_view text) {
  return ::WriteAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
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

// Waits for a byte with the break signals blocked except inside pselect, so
// a break that comes just before the wait still ends it.
int WaitForByte(int fd, BreakPoll breakPoll) {
  sigset_t breaks, previous;
  sigemptyset(&breaks);
  sigaddset(&breaks, SIGINT);
  sigaddset(&breaks, SIGTERM);
  sigaddset(&breaks, SIGHUP);
  sigprocmask(SIG_BLOCK, &breaks, &previous);
  int result = kNoTerminal;
  for (;;) {
    if (breakPoll()) {
      result = kKeyInterrupted;
      break;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    int ready = ::pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &previous);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    unsigned char key = 0;
    ssize_t got = ::read(fd, &key, 1);
    if (got == 1) {
      result = key;
      break;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;  // end of input or an error: nobody can answer
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

}  // namespace

Console::Console(MessageTarget target, std::string programName)
    : target_(target), programName_(std::move(programName)) {}

Console::~Console() {
  RestoreTerminal();
  if (terminal_ >= 0) ::close(terminal_);
}

// The controlling terminal, opened once, on first use.
int Console::TerminalDevice() {
  if (terminal_ == -2) {
    // O_NOCTTY: a program without a terminal must not acquire one here.
    terminal_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_ >= 0 && !::isatty(terminal_)) {
      ::close(terminal_);
      terminal_ = -1;
    }
    if (terminal_ < 0) terminal_ = -1;
  }
  return terminal_;
}

int Console::MessageFd() {
  if (target_ == MessageTarget::TerminalOrStandardOutput) {
    int tty = TerminalDevice();
    if (tty >= 0) return tty;
  }
  return STDOUT_FILENO;
}

bool Console::MessagesOnTerminal() {
  if (onTerminal_ < 0) onTerminal_ = ::isatty(MessageFd()) ? 1 : 0;
  return onTerminal_ == 1;
}

bool Console::WriteMessage(std::string_view text) {
  int fd = MessageFd();
  return MessagesOnTerminal() ? WriteAll(fd, text) : WriteAll(fd, WithoutReturns(text));
}

const char* Console::MessageStreamName() { return MessageFd() == STDOUT_FILENO ? "standard output" : "/dev/tty"; }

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
  return WriteAll(STDOUT_FILENO, out);
}

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

void Console::WriteStandardError(std::string_view text) { WriteAll(STDERR_FILENO, text); }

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
  int tty = TerminalDevice();
  if (tty >= 0) WriteAll(tty, text);  // the screen is a courtesy; errors change nothing
}

void Console::RememberProgressPosition() {
  fieldShown_ = false;
  shownField_.clear();
}

bool Console::MoveToProgressPosition() {
  if (MessagesOnTerminal()) {
    WriteConsoleDevice(kToProgressColumn);
    return true;
  }
  return WriteMessage(" ");
}

void Console::WriteProgressField(std::string_view field) {
  if (fieldShown_ && shownField_ == field) return;
  std::string out(kToProgressColumn);
  out.append(field);
  WriteConsoleDevice(out);
  shownField_.assign(field);
  fieldShown_ = true;
}

// A key is one byte from the terminal, read without echo and without
// waiting for Enter. The terminal's mode is changed only for the read.
int Console::ReadKey(BreakPoll breakPoll) {
  int fd = TerminalDevice();
  if (fd < 0) return kNoTerminal;
  if (savedMode_ == nullptr) savedMode_ = std::make_unique<TerminalMode>();
  if (::tcgetattr(fd, &savedMode_->mode) != 0) return kNoTerminal;
  struct termios raw = savedMode_->mode;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  modeChanged_ = true;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    RestoreTerminal();
    return kNoTerminal;
  }
  int key = WaitForByte(fd, breakPoll);
  RestoreTerminal();
  return key;
}

bool Console::HaveTerminal() { return TerminalDevice() >= 0; }

void Console::RestoreTerminal() {
  if (!modeChanged_) return;
  modeChanged_ = false;
  int fd = TerminalDevice();
  if (fd >= 0 && ::tcsetattr(fd, TCSANOW, &savedMode_->mode) != 0) {
    // Nothing more can be done for the terminal.
  }
}
