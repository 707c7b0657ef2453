// The one channel for failures that end the program. Each program (the
// archiver, the self-extractor, the tests) provides its own FatalError and
// CountLine; shared code only calls them.
#pragma once
#include <cstdint>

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
  CantOpenListFile = 13,
  TooManyMembers = 16,   // the archive would pass the format's 65,535 members
  ArchiveTooLarge = 17,  // the archive would pass the 4 GiB - 1 its reader can walk
  Interrupted = 27,
};

[[noreturn]] void FatalError(ErrorCode code);

// Closes the three handles and removes what this run left unfinished: its
// temporary archive and copy, the self-extracting program being written, and
// a member's temporary file. Every abnormal end runs it.
void RemoveUnfinishedFiles();

// Ends the program with the exit code (help screen, declined questions,
// the end of every run); the terminal is put back first.
[[noreturn]] void EndProgram(int exitCode);

// Counts one console line and pauses when due.
void CountLine();
