#include "driver/program.h"

#include <new>
#include <string>

#include "archive/driver_state.h"
#include "driver/command_line.h"
#include "driver/flows.h"
#include "driver/help_screen.h"
#include "driver/version.h"
#include "platform/break_signal.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/io_error.h"
#include "select/options.h"

namespace {

std::string Banner() {
  return "VARK archiver v" + std::string(kVarkVersion) +
         "  Copyright (c) 2026 the VARK developers\n"
         "Free software: you may use, copy and pass it on.\n"
         "\n";
}

}  // namespace

void RunCommand(int argc, char** argv) {
  const ParseOutcome outcome = ParseCommandLine(argc, argv);
  if (!Options.quiet) {
    WriteMessage(Banner());
    Driver.screenLines = static_cast<uint16_t>(Driver.screenLines + 3);
  }
  // Asked for, the help is a success.
  if (outcome == ParseOutcome::Help) ShowHelp(0);
  if (Options.command == CommandKind::None || Options.archiveName == ".ZQ") ShowHelp(1);
  switch (Options.command) {
    case CommandKind::Sfx: ConvertToSfx(); break;
    case CommandKind::Delete: DeleteMembers(); break;
    case CommandKind::List: ListArchive(); break;
    case CommandKind::Extract: ExtractMembers(); break;
    case CommandKind::Add: AddMembers(); break;
    case CommandKind::None: break;
  }
}

void ProgramEntry(int argc, char** argv) {
  InstallBreakHandler();
  IgnoreWriteFailureSignals();
  SetIoErrorCleanup(RemoveUnfinishedFiles);
  // Memory the host cannot give, wherever a flow asks for it, is error 2
  // with the usual cleanup; the stack between is gone by then, and with it
  // what it held.
  try {
    RunCommand(argc, argv);
  } catch (const std::bad_alloc&) {
    FatalError(ErrorCode::NotEnoughMemory);
  }
  EndProgram(FinalExitStatus());
}
