#include "platform/terminal_device.h"

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int kNotOpened = -2;
int terminalFd = kNotOpened;
}  // namespace

int TerminalDevice() {
  if (terminalFd == kNotOpened) {
    // O_NOCTTY: a program without a terminal must not acquire one here.
    terminalFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminalFd >= 0 && !::isatty(terminalFd)) {
      ::close(terminalFd);
      terminalFd = -1;
    }
    if (terminalFd < 0) terminalFd = -1;
  }
  return terminalFd;
}
