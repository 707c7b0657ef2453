// The frame of a program's one run, shared by vark and the self-extractor.
#pragma once

// Runs the program's body with the break signals hooked and write failures
// reported rather than fatal, and turns how it ended (its end, a fatal
// error, memory that ran out) into the exit code, the terminal put back.
int RunProgram(void (*body)(int argc, char** argv), int argc, char** argv);
