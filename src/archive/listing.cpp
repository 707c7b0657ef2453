#include "archive/listing.h"

#include "archive/archive_reader.h"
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
    if (archive.memberCount != 0) StopRun(ErrorCode::ErrorInArchive);
  });
}
