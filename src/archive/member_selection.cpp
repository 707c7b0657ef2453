/*
 * Passes the run's options and masks to the selection functions, and hands each unused mask to the
 * run's events.
 */
#include "archive/member_selection.h"

#include "archive/archive_run.h"
#include "select/member_select.h"

bool Selected(ArchiveRun& run, const FileHeader& member) {
  return MemberSelected(run.options, run.masks, member.path, member.name);
}

void TellUnusedMasks(ArchiveRun& run) {
  for (const UnusedMask& mask : UnusedMasks(run.host, run.options, run.masks)) run.events.MaskUnused(mask);
}
