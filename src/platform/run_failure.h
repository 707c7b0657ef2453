// The failures that end a run, by the number the program ends with. Inside
// the engine a failure is thrown where it is met (StopRun) and caught where
// the run was started, which gives up what the run holds and returns it as
// the run's outcome; it never leaves the engine as an exception, and the
// engine never ends the program.
#pragma once
#include <cstdint>
#include <string>

enum class ErrorCode : uint8_t {
  NotEnoughMemory = 2,
  ReadingError = 3,
  WriteError = 4,
  ArchiveNotFound = 5,
  NotValidArchive = 6,
  ErrorInArchive = 7,
  NothingToAdd = 8,
  CantCopyTemp = 9,
  CantOpenTemp = 10,
  IoError = 12,          // a folder that cannot be made: the host's failure ends the run
  CantOpenListFile = 13,
  TooManyMembers = 16,   // the archive would pass the format's 65,535 members
  ArchiveTooLarge = 17,  // the archive would pass the 4 GiB - 1 its reader can walk
  Interrupted = 27,
};

struct RunFailure {
  ErrorCode code;
  // For IoError: the operation, the DOS name and errno.
  const char* operation = "";
  std::string name;
  int error = 0;
};

[[noreturn]] inline void StopRun(ErrorCode code) { throw RunFailure{code}; }
[[noreturn]] inline void StopRunOnHost(const char* operation, std::string name, int error) {
  throw RunFailure{ErrorCode::IoError, operation, std::move(name), error};
}
