// The s command: a copy of the archive behind the self-extractor's image,
// named like the archive with the extension ".EXE".
#pragma once
#include <string>

// Opens the archive, asks before replacing an existing .EXE, then writes the
// stub and the whole archive. A declined question ends the program (exit 0)
// without touching anything; a half-written .EXE is removed on any fatal
// error.
void ConvertToSfx();

// Replaces the extension of the name part by ".EXE" (or appends it).
void ChangeExtensionToExe(std::string& name);
