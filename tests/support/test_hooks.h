// In unit tests FatalError throws, so a test can assert the code.
#pragma once
#include "driver/fatal_error.h"

struct FatalErrorThrown {
  ErrorCode code;
};

extern int countedLines;
