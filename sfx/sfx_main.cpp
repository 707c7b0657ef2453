// VARKSFX: lists, tests or extracts the archive appended to its own file.
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_run.h"
#include "archive/extraction.h"
#include "driver/console_reporter.h"
#include "driver/list_archive.h"
#include "driver/list_format.h"
#include "driver/program_end.h"
#include "driver/program_run.h"
#include "driver/program_state.h"
#include "driver/screen.h"
#include "driver/worker_threads.h"
#include "sfx/sfx_options.h"
#include "sfx/sfx_texts.h"

namespace {

[[noreturn]] void ShowUsage() {
  WriteStandardOutput(kSfxUsage);
  EndProgram(1);
}

// The archive line of the self-extractor: when listing, or unless quiet.
class SfxReporter final : public ConsoleReporter {
 public:
  explicit SfxReporter(bool listing) : listing_(listing) {}
  void ArchiveOpened(uint16_t memberCount) override {
    if (!listing_ && Options.quiet) return;
    WriteMessage("Archive: " + Printable(Options.archiveName) + " (" + RightAligned(std::to_string(memberCount), 5) +
                 " files)\n\n");
    Program.screenLines = static_cast<uint16_t>(Program.screenLines + 2);
  }

 private:
  bool listing_;
};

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
  ProgramConsole.SetMessageTarget(MessageTarget::TerminalOrStandardOutput);
  ProgramConsole.SetProgramName(OwnName(argc, argv));
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const SfxLine line = ParseSfxArguments(arguments);
  if (!Options.quiet) {
    WriteMessage(kSfxBanner);
    Program.screenLines = static_cast<uint16_t>(Program.screenLines + 3);
  }
  switch (line.command) {
    case SfxCommand::Usage: ShowUsage();
    case SfxCommand::List: {
      SfxReporter reporter(true);
      ArchiveRun run(ProgramHost, Options, reporter, 1);
      EndOnFailure(OpenArchiveToRead(run, true));
      ShowListing(run);
      break;
    }
    case SfxCommand::Extract: {
      ConfirmExtraction(line.confirmed);
      SfxReporter reporter(false);
      ArchiveRun run(ProgramHost, Options, reporter, WorkerThreads());
      EndOnFailure(OpenArchiveToRead(run, true));
      EndOnFailure(ExtractMembers(run));
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return RunProgram(RunSfx, argc, argv); }
