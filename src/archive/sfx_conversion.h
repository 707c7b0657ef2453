// The s command: a copy of the archive behind the self-extractor's image,
// named like the archive with the extension ".EXE".
#pragma once
#include <string>

#include "archive/archive_run.h"

// Opens the archive, asks before replacing an existing .EXE (not with o),
// then writes the stub and the whole archive into a file of the run's own,
// which one rename puts under the .EXE's name when complete; the options'
// archive name becomes the .EXE's. A declined question ends the run
// (declined) without touching anything; without an answer, the .EXE is
// kept and that is left out. Any failure removes the unfinished file and
// leaves an old .EXE as it was.
RunOutcome ConvertToSfx(ArchiveRun& run);

// Replaces the extension of the name part by ".EXE" (or appends it).
void ChangeExtensionToExe(std::string& name);
