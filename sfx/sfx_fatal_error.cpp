// The self-extractor's own end of the program: its messages, and the
// temporary file of a member cut short.
#include <cstdlib>
#include <string_view>

#include "archive/driver_state.h"
#include "archive/unpacking_ahead.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
#include "platform/extraction_target.h"

namespace {

std::string_view MessageOf(ErrorCode code) {
  switch (code) {
    case ErrorCode::NotEnoughMemory: return "Not enough memory";
    case ErrorCode::ReadingError: return "Reading error";
    case ErrorCode::WriteError: return "Write error.Disk full?";
    case ErrorCode::NotValidArchive: return " SFX is damaged";
    case ErrorCode::ErrorInArchive: return "Error in archive";
    case ErrorCode::Interrupted: return "Interrupted by user";
    default: return " SFX is damaged";  // the other codes belong to the archiver's commands
  }
}

}  // namespace

void FatalError(ErrorCode code) {
  // Unchecked: a failing console must not bring us back here.
  WriteMessageUnchecked("\n");
  WriteMessageUnchecked(MessageOf(code));
  WriteMessageUnchecked("\n");
  // The blank that leads " SFX is damaged" serves the screen only.
  std::string_view text = MessageOf(code);
  EchoFailureOffTerminal(text.substr(text.find_first_not_of(' ')));
  if (code == ErrorCode::ReadingError || code == ErrorCode::WriteError) WriteLastHostFailure();
  StopUnpackingAhead();  // before the archive its workers read is closed
  CloseFile(Driver.archiveHandle);
  CloseFile(Driver.outputHandle);
  CloseFile(Driver.inputHandle);
  AbandonTargetFile();  // the file a member was to replace stays as it was
  EndProgram(static_cast<int>(code));
}

void EndProgram(int exitCode) {
  RestoreTerminal();
  std::exit(exitCode);
}
