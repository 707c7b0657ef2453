// The running program's own file, for the self-extractor.
#pragma once
#include <string>

#include "platform/dos_types.h"

// Opens the running program for reading; its name comes back as a DOS name.
// A failure is kept as the last host operation.
Handle OpenOwnProgram(std::string& dosName);
