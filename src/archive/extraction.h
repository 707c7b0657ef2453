// Extracting and testing the members of an archive (e, x, t and the
// self-extractor): the walk of the headers, the safe target of each member
// below the extraction folder, the question before a file is replaced, the
// unpacking ahead on the run's workers, and each member's verdict, in
// archive order.
#pragma once
#include "archive/archive_run.h"

// Opens the archive the run reads: the one the options name, or with
// ownProgram the running program's own, behind its image.
RunOutcome OpenArchiveToRead(ArchiveRun& run, bool ownProgram);

// Walks the archive open in the run, member by member, and extracts or
// tests every selected one (the options' test, noPaths, extractPath,
// overwriteAll, touch and quiet), on run.threads workers ahead of the walk.
// Closes the archive at the end. The answer q ends the walk at once, as a
// success.
RunOutcome ExtractMembers(ArchiveRun& run);
