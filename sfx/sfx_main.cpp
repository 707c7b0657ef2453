// VARKSFX: lists, tests or extracts the archive appended to its own file.
#include <new>
#include <string>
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

// Only "Y" goes on; without a terminal nobody can say so.
bool ExtractionConfirmed() {
  WriteMessage(kSfxQuestion);
  const int key = WaitKey();
  WriteMessage(kSfxEraseLine);
  return key == 'Y' || key == 'y';
}

}  // namespace

namespace {

void RunSfx(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const SfxCommand command = ParseSfxArguments(arguments);
  if (!Options.quiet) {
    WriteMessage(kSfxBanner);
    Driver.screenLines = static_cast<uint16_t>(Driver.screenLines + 3);
  }
  switch (command) {
    case SfxCommand::Usage: ShowUsage();
    case SfxCommand::List:
      OpenOwnArchive(true);
      ListMembers();
      break;
    case SfxCommand::Extract:
      if (!ExtractionConfirmed()) ShowUsage();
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
  // Memory the host cannot give is error 2, as in the archiver.
  try {
    RunSfx(argc, argv);
  } catch (const std::bad_alloc&) {
    FatalError(ErrorCode::NotEnoughMemory);
  }
  EndProgram(Driver.exitStatus);
}
