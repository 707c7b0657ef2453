// The self-extractor's own messages of the failures that end it.
#include <string_view>

#include "driver/damage_notes.h"
#include "driver/program_end.h"
#include "driver/screen.h"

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
  if (code == ErrorCode::ErrorInArchive) WriteWalkStopNote();
  EndProgram(static_cast<int>(code));
}
