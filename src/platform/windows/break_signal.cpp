// Ctrl-C, Ctrl-Break and the console's closing through
// SetConsoleCtrlHandler. The handler runs on a thread of its own, which
// only notes the break, as the POSIX handler does.
#include "platform/break_signal.h"

#include <csignal>

#include "platform/windows/win32.h"

namespace {

using Handler = void (*)(int);

// The program's handler, kept as the system keeps a signal's: console
// events are the process's, and a program hooks them once, so the first
// handler given stays.
Handler ProgramHandler(Handler given) {
  static const Handler kHandler = given;
  return kHandler;
}

BOOL WINAPI OnControl(DWORD event) {
  const Handler onBreak = ProgramHandler(nullptr);
  if (onBreak == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: onBreak(SIGINT); return TRUE;
    case CTRL_CLOSE_EVENT: onBreak(SIGTERM); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void InstallBreakHandler(void (*onBreak)(int signal)) {
  ProgramHandler(onBreak);
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

// Console events reach a thread of their own, never a worker.
void BlockBreakSignals() {}
