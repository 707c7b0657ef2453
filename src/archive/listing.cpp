#include "archive/listing.h"

#include "archive/archive_walk.h"
#include "archive/member_selection.h"
#include "platform/file_services.h"

RunOutcome ListMembers(ArchiveRun& run, const std::function<void(const FileHeader& member)>& listed) {
  return Guarded(run, [&] {
    ArchiveState& archive = run.archive;
    while (ReadNextHeader(run)) {
      if (Selected(run, run.header)) listed(run.header);
      --archive.memberCount;
      archive.position = NextMemberPosition(archive, run.header);
    }
    CloseFile(run.archiveHandle);
    TellUnusedMasks(run);
    // What salvage skipped has been told region by region, and the members
    // it found are listed with their totals.
    if (archive.memberCount != 0 && archive.skippedBytes == 0) {
      if (!archive.salvage && archive.position < archive.end) run.events.WalkStopped(archive.position);
      StopRun(ErrorCode::ErrorInArchive);
    }
  });
}
