/*
 * Walks an open archive header by header, hands on the selected members, and closes the archive
 * before judging whether the walk fell short.
 */
#include "archive/listing.h"

#include "archive/archive_walk.h"
#include "archive/member_selection.h"
#include "platform/file_services.h"

RunOutcome ListMembers(ArchiveRun& run, const std::function<void(const FileHeader& member)>& listed) {
  return Guarded(run, [&] {
    ArchiveState& archive = run.archive;
    for (;;) {
      const bool read = ReadNextHeader(run);
      // Told before the result is looked at, since a read that returns false may also have skipped
      // a region.
      if (archive.skipLength != 0) run.events.DamageSkipped(archive.skipFrom, archive.skipLength);
      if (!read) break;
      if (Selected(run, run.header)) listed(run.header);
      // Counted down for unselected members too, so a rest above 0 after the loop means the walk
      // stopped short.
      --archive.memberCount;
      archive.position = NextMemberPosition(archive, run.header);
    }
    CloseFile(run.archiveHandle);
    TellUnusedMasks(run);
    // After salvage skipped damage, the members it found are listed with
    // their totals.
    if (archive.memberCount != 0 && EndedEarly(run)) StopRun(ErrorCode::ErrorInArchive);
  });
}
