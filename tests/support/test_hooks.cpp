/*
 * Turns fatal errors and program ends into exceptions, and counts lines in a global that nothing
 * here resets.
 */
#include "support/test_hooks.h"

int countedLines = 0;

void FatalError(ErrorCode code) { throw FatalErrorThrown{code}; }

void CountLine() { ++countedLines; }

void EndProgram(int exitCode) { throw ProgramEnded{exitCode}; }
