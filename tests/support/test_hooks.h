// In unit tests FatalError throws, so a test can assert the code.
#pragma once
#include "platform/fatal_error.h"

struct FatalErrorThrown {
  ErrorCode code;
};

struct ProgramEnded {
  int exitCode;
};

extern int countedLines;
