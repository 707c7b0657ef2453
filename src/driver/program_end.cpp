/*
 * Turns failures into the program's end by throwing ProgramEnd, so that destructors run on the way
 * out. EndOnFailure sends I/O errors to IoErrorExit with their details and other failures to
 * FatalError.
 */
#include "driver/program_end.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console.h"

void EndProgram(int exitCode) { throw ProgramEnd{exitCode}; }

// Takes errno before the message is built, as building it could change the value.
void IoErrorExit(std::string_view operation, std::string_view name) { IoErrorExit(operation, name, errno); }

void IoErrorExit(std::string_view operation, std::string_view name, int error) {
  std::string line = "vark: I/O error: cannot ";
  line.append(operation).append(" ").append(name).append(": ").append(std::strerror(error)).append("\n");
  Console::WriteStandardError(line);  // nothing more could be reported if it fails
  EndProgram(kIoErrorExit);
}

void EndOnFailure(const RunOutcome& outcome) {
  if (!outcome.failed) return;
  const RunFailure& failure = outcome.failure;
  if (failure.code == ErrorCode::IoError) IoErrorExit(failure.operation, failure.name, failure.error);
  FatalError(failure.code);
}
