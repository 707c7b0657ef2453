// The listing's data: the members of an open archive as its header counts
// them, the ones the options select handed to the program, which shows them.
#pragma once
#include <functional>

#include "archive/archive_run.h"

// Walks the members of the archive open in the run up to the count its
// header announces, handing each selected one to `listed`; then closes the
// archive and tells the masks that selected nothing. ErrorInArchive when
// the walk ended before that count, unless salvage skipped damage on the
// way (told region by region).
RunOutcome ListMembers(ArchiveRun& run, const std::function<void(const FileHeader& member)>& listed);
