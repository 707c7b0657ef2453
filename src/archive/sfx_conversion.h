// The s command: a copy of the archive behind the self-extractor's image,
// named like the archive with the extension ".EXE".
#pragma once
#include <string>

// Opens the archive, asks before replacing an existing .EXE (not with o),
// then writes the stub and the whole archive into a file of the run's own,
// which one rename puts under the .EXE's name when complete. A declined
// question ends the program (exit 0) without touching anything; without a
// terminal to answer it, the .EXE is kept and noted as left out. Any fatal
// error removes the unfinished file and leaves an old .EXE as it was.
void ConvertToSfx();

// Replaces the extension of the name part by ".EXE" (or appends it).
void ChangeExtensionToExe(std::string& name);
