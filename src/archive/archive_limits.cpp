#include "archive/archive_limits.h"

#include <string>

#include "archive/archive_run.h"
#include "coding/zq_format.h"

void CheckMemberCount(ArchiveRun& run, uint64_t members) {
  if (members <= kMaxMembers) return;
  run.events.HostReason("cannot write " + run.options.archiveName + ": it would hold " + std::to_string(members) +
                        " members, the format counts " + std::to_string(kMaxMembers) + " at most");
  StopRun(ErrorCode::TooManyMembers);
}

void CountMemberWritten(ArchiveRun& run) {
  CheckMemberCount(run, uint64_t{run.archive.membersWritten} + 1);
  ++run.archive.membersWritten;
}

void CheckArchiveEnd(ArchiveRun& run, uint64_t end) {
  if (end <= kMaxArchiveSize) return;
  run.events.HostReason("cannot write " + run.options.archiveName + ": it would be " + std::to_string(end) +
                        " bytes long, the format's reader walks " + std::to_string(kMaxArchiveSize) + " at most");
  StopRun(ErrorCode::ArchiveTooLarge);
}
