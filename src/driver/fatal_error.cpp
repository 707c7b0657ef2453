// vark's fatal errors: the message of each, then the end with its code.
#include <string>

#include "driver/command_line.h"
#include "driver/damage_notes.h"
#include "driver/program_end.h"
#include "driver/program_state.h"
#include "driver/screen.h"

namespace {

// The messages that name nothing; written without building a text, so that
// the message of exhausted memory needs none.
const char* FixedMessage(ErrorCode code) {
  switch (code) {
    case ErrorCode::NotEnoughMemory: return "Not enough memory";
    case ErrorCode::ReadingError: return "Reading error";
    case ErrorCode::WriteError: return "Write error.Disk full?";
    case ErrorCode::ErrorInArchive: return "Error in archive";
    case ErrorCode::NothingToAdd: return "Nothing to add";
    case ErrorCode::CantCopyTemp: return "Can't copy temporary file to target archive";
    case ErrorCode::CantOpenTemp: return "Can't open temporary file";
    case ErrorCode::Interrupted: return "Interrupted by user";
    default: return nullptr;
  }
}

std::string MessageOf(ErrorCode code) {
  switch (code) {
    case ErrorCode::ArchiveNotFound: return "Archive: " + Printable(Options.archiveName) + " not found";
    case ErrorCode::NotValidArchive: return Printable(Options.archiveName) + " is not valid ZQ-archive";
    case ErrorCode::CantOpenListFile: return Printable(ListFileMessage());
    case ErrorCode::TooManyMembers: return "Too many files for " + Printable(Options.archiveName) + ": 65535 at most";
    case ErrorCode::ArchiveTooLarge: return Printable(Options.archiveName) + " too large: 4 GiB - 1 at most";
    default: return "Error";
  }
}

// The errors a failed open, create, read or write ends in.
bool FromHostOperation(ErrorCode code) {
  switch (code) {
    case ErrorCode::ReadingError:
    case ErrorCode::WriteError:
    case ErrorCode::NotValidArchive:
    case ErrorCode::CantCopyTemp:
    case ErrorCode::CantOpenTemp:
    case ErrorCode::CantOpenListFile: return true;
    default: return false;
  }
}

// The message as standard error shows it: the archive named without the
// "Archive: " that introduces it on the screen.
std::string StandardErrorTextOf(ErrorCode code) {
  if (code == ErrorCode::ArchiveNotFound) return Options.archiveName + " not found";
  return MessageOf(code);
}

}  // namespace

void FatalError(ErrorCode code) {
  // Unchecked writes: a failing console must not bring us back here.
  // A message that names nothing is written without building a text: the
  // message of exhausted memory needs none on its way to the screen.
  if (const char* fixed = FixedMessage(code)) {
    WriteMessageUnchecked("\n");
    WriteMessageUnchecked(fixed);
    WriteMessageUnchecked("\n");
    EchoFailureOffTerminal(fixed);
  } else {
    WriteMessageUnchecked("\n" + MessageOf(code) + "\n");
    EchoFailureOffTerminal(StandardErrorTextOf(code));
  }
  // The DOS message names the failure; the host's reason goes to standard error.
  if (FromHostOperation(code)) WriteLastHostFailure();
  if (code == ErrorCode::ErrorInArchive) WriteWalkStopNote();
  EndProgram(static_cast<int>(code));
}
