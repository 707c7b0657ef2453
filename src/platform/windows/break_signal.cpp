// Ctrl-C, Ctrl-Break and the console's closing through
// SetConsoleCtrlHandler. The handler runs on a thread of its own, which
// only notes the break, as the POSIX handler does.
#include "platform/break_signal.h"

#include <csignal>

#include "platform/windows/win32.h"

namespace {

void (*breakHandler)(int) = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  if (breakHandler == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: breakHandler(SIGINT); return TRUE;
    case CTRL_CLOSE_EVENT: breakHandler(SIGTERM); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void InstallBreakHandler(void (*onBreak)(int signal)) {
  breakHandler = onBreak;
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

// Console events reach a thread of their own, never a worker.
void BlockBreakSignals() {}
