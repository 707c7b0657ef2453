/*
 * Hands the command line to ProgramEntry, which does not return.
 */
#include "driver/program.h"

int main(int argc, char** argv) { ProgramEntry(argc, argv); }
