#include "platform/console.h"

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/console_host.h"
#include "platform/host_files.h"

struct TerminalMode {
  struct termios mode;
};

namespace {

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

namespace console_host {

const char* const kTerminalName = "/dev/tty";

bool WriteAll(int fd, std::string_view text) {
  return ::WriteAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

// One write: the move and the field reach the screen together.
void WriteAtProgressColumn(int fd, std::string_view field) {
  std::string out("\r\x1b[70C");
  out.append(field);
  WriteAll(fd, out);
}

}  // namespace console_host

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

void Console::RestoreTerminal() {
  if (!modeChanged_) return;
  modeChanged_ = false;
  int fd = TerminalDevice();
  if (fd >= 0 && ::tcsetattr(fd, TCSANOW, &savedMode_->mode) != 0) {
    // Nothing more can be done for the terminal.
  }
}
