// Gathering the files to add: the include masks of the options are walked,
// in list order, and every file found is appended to the run's file list.
#pragma once
#include "platform/host.h"
#include "select/file_list.h"
#include "select/gather_events.h"
#include "select/mask_use.h"
#include "select/options.h"
#include "select/walk_skips.h"

// With recurse, each mask's directory is walked with all its subdirectories
// and names are matched by MatchMask; otherwise the directory search applies
// the mask by the DOS rules. Hidden and system entries need anyAttribute;
// the temporary archive and the archive itself (by bare name) are skipped; a
// file found twice is kept once; exclusion masks see the directory part.
// The masks that found something are noted in `use`, the entries skipped
// told to `events` and counted in the result. A host out of handles or of
// memory stops the run (ReadingError, NotEnoughMemory).
WalkCounts GatherFiles(Host& host, const OptionSet& options, MaskUse& use, FileList& files, GatherEvents& events);
