// The listing table of an archive open in a run, shared with the
// self-extractor.
#pragma once
#include "archive/archive_run.h"

// Head, one line per selected member (with path lines under f), then the
// ruler and totals; fatal error 7 when fewer members were read than counted.
void ShowListing(ArchiveRun& run);
