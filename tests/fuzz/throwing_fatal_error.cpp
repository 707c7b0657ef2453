// FatalError ends the program without a word for targets that run the
// driver's code: a fatal error is an expected outcome of damaged input, and
// its ProgramEnd is caught by the target, not the end of the fuzzer.
#include "driver/program_end.h"

void FatalError(ErrorCode code) { EndProgram(static_cast<int>(code)); }
