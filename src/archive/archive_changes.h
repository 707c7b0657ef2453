// The commands that change an archive, as runs of the engine: every change
// goes to the run's own temporary archive, which takes the archive's name
// only when complete, under the lock that keeps other runs out meanwhile.
#pragma once
#include "archive/archive_run.h"

// a, f, u: gathers the files the options name, packs them (ahead on
// run.threads workers) into a rebuilt or new archive, puts it in place and,
// with m, deletes the files stored.
RunOutcome AddToArchive(ArchiveRun& run);

// d: drops the members the options select; an archive left without members
// is deleted.
RunOutcome DeleteFromArchive(ArchiveRun& run);
