#include "driver/program_run.h"

#include <new>

#include "driver/exit_status.h"
#include "driver/program_end.h"
#include "driver/program_state.h"
#include "platform/break_signal.h"
#include "platform/write_signals.h"

int RunProgram(void (*body)(int argc, char** argv), int argc, char** argv) {
  InstallBreakHandler(NoteBreak);
  IgnoreWriteFailureSignals();
  int exitCode = 0;
  try {
    // Memory the host cannot give, wherever a flow asks for it, is error 2;
    // the runs on the way have given up what they held by then.
    try {
      body(argc, argv);
    } catch (const std::bad_alloc&) {
      FatalError(ErrorCode::NotEnoughMemory);
    }
    exitCode = FinalExitStatus();
  } catch (const ProgramEnd& end) {
    exitCode = end.exitCode;
  }
  ProgramConsole.RestoreTerminal();
  return exitCode;
}
