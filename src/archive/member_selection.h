// The members a run acts on, by the masks of its options, and the masks the
// user named that found nothing, told to the run's program.
#pragma once
#include "archive/file_header.h"

struct ArchiveRun;

// Whether the member is one the command acts on (select/member_select.h).
bool Selected(ArchiveRun& run, const FileHeader& member);

// Tells MaskUnused for each mask the user named that found nothing so far.
void TellUnusedMasks(ArchiveRun& run);
