// The program's start and the command dispatch.
#pragma once

[[noreturn]] void ProgramEntry(int argc, char** argv);
void RunCommand(int argc, char** argv);
