// VARKSFX: lists, tests or extracts the archive appended to its own file.
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "archive/driver_state.h"
#include "driver/extract_members.h"
#include "driver/list_archive.h"
#include "platform/break_signal.h"
#include "platform/console.h"
#include "platform/console_messages.h"
#include "platform/fatal_error.h"
#include "platform/io_error.h"
#include "select/options.h"
#include "sfx/own_image.h"
#include "sfx/sfx_options.h"
#include "sfx/sfx_texts.h"

namespace {

[[noreturn]] void ShowUsage() {
  WriteStandardOutput(kSfxUsage);
  EndProgram(1);
}

// Only "Y" goes on. Testing writes nothing and y has said yes already, so
// neither asks; without a terminal nobody can answer, which ends the run.
void ConfirmExtraction(bool confirmed) {
  if (Options.test || confirmed) return;
  if (!HaveTerminal()) {
    WriteErrorLine(kSfxNoTerminal);
    EndProgram(1);
  }
  WriteMessage(kSfxQuestion);
  const int key = WaitKey();
  WriteMessage(kSfxEraseLine);
  if (key != 'Y' && key != 'y') ShowUsage();
}

// The name the program was run by, as the lines on standard error begin.
std::string_view OwnName(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr) return "varksfx";
  const std::string_view path = argv[0];
  return path.substr(path.find_last_of('/') + 1);
}

void RunSfx(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const SfxLine line = ParseSfxArguments(arguments);
  if (!Options.quiet) {
    WriteMessage(kSfxBanner);
    Driver.screenLines = static_cast<uint16_t>(Driver.screenLines + 3);
  }
  switch (line.command) {
    case SfxCommand::Usage: ShowUsage();
    case SfxCommand::List:
      OpenOwnArchive(true);
      ListMembers();
      break;
    case SfxCommand::Extract:
      ConfirmExtraction(line.confirmed);
      OpenOwnArchive(false);
      ExtractOpenArchive();
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  InstallBreakHandler();
  IgnoreWriteFailureSignals();
  SetMessageTarget(MessageTarget::TerminalOrStandardOutput);
  SetProgramName(OwnName(argc, argv));
  // Memory the host cannot give is error 2, as in the archiver.
  try {
    RunSfx(argc, argv);
  } catch (const std::bad_alloc&) {
    FatalError(ErrorCode::NotEnoughMemory);
  }
  EndProgram(FinalExitStatus());
}
