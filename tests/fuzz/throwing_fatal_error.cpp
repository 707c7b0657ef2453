// FatalError and EndProgram throw for targets that run driver flows with
// the driver's own console hooks: a fatal error is an expected outcome of
// damaged input and must not end the fuzzer.
#include "support/test_hooks.h"

void FatalError(ErrorCode code) { throw FatalErrorThrown{code}; }

void EndProgram(int exitCode) { throw ProgramEnded{exitCode}; }
