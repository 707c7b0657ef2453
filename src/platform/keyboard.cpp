#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/break_signal.h"
#include "platform/console.h"
#include "platform/terminal_device.h"

// A key is one byte from the terminal, read without echo and without
// waiting for Enter. The terminal's mode is changed only for the read.

namespace {

struct KeyboardState {
  struct termios savedMode {};
  bool modeChanged = false;
  bool restoreAtExit = false;
};
KeyboardState keyboard;

// Waits for a byte with the break signals blocked except inside pselect, so
// a break that comes just before the wait still ends it.
int WaitForByte(int fd) {
  sigset_t breaks, previous;
  sigemptyset(&breaks);
  sigaddset(&breaks, SIGINT);
  sigaddset(&breaks, SIGTERM);
  sigaddset(&breaks, SIGHUP);
  sigprocmask(SIG_BLOCK, &breaks, &previous);
  int result = kNoTerminal;
  for (;;) {
    if (breakRequested) {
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

bool HaveTerminal() { return TerminalDevice() >= 0; }

int ReadKey() {
  int fd = TerminalDevice();
  if (fd < 0 || ::tcgetattr(fd, &keyboard.savedMode) != 0) return kNoTerminal;
  if (!keyboard.restoreAtExit) {
    keyboard.restoreAtExit = true;
    std::atexit(RestoreTerminal);
  }
  struct termios raw = keyboard.savedMode;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  keyboard.modeChanged = true;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    RestoreTerminal();
    return kNoTerminal;
  }
  int key = WaitForByte(fd);
  RestoreTerminal();
  return key;
}

void RestoreTerminal() {
  if (!keyboard.modeChanged) return;
  keyboard.modeChanged = false;
  int fd = TerminalDevice();
  if (fd >= 0 && ::tcsetattr(fd, TCSANOW, &keyboard.savedMode) != 0) {
    // Nothing more can be done for the terminal.
  }
}
