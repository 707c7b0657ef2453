/*
 * Holds the archive being written to the format's limits: a value up to its limit passes without
 * effect, while one beyond it has the reason written with the actual figures before the run ends.
 */
#include "archive/archive_limits.h"

#include <string>

#include "archive/file_header.h"
#include "coding/zq_format.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "select/options.h"

void CheckMemberCount(uint64_t members) {
  if (members <= kMaxMembers) return;
  WriteHostReason("cannot write " + Options.archiveName + ": it would hold " + std::to_string(members) +
                  " members, the format counts " + std::to_string(kMaxMembers) + " at most");
  FatalError(ErrorCode::TooManyMembers);
}

void CountMemberWritten() {
  // Widened to 64 bits before adding, so 65,535 + 1 is tested as 65,536 and cannot wrap to 0.
  CheckMemberCount(uint64_t{Archive.membersWritten} + 1);
  ++Archive.membersWritten;
}

void CheckArchiveEnd(uint64_t end) {
  if (end <= kMaxArchiveSize) return;
  WriteHostReason("cannot write " + Options.archiveName + ": it would be " + std::to_string(end) +
                  " bytes long, the format's reader walks " + std::to_string(kMaxArchiveSize) + " at most");
  FatalError(ErrorCode::ArchiveTooLarge);
}
