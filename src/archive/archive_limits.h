// The format's limits on the archive being written. Each is checked before
// the bytes that would pass it are written, and stops the run with its
// failure, the reason told first: the temporary archive goes, an old
// archive stays as it was.
#pragma once
#include <cstdint>

struct ArchiveRun;

// One more member in the archive being written (run.archive.membersWritten):
// TooManyMembers for the one that would be the 65,536th.
void CountMemberWritten(ArchiveRun& run);

// TooManyMembers when an archive of `members` members is more than the
// format can count; for a check before anything is written.
void CheckMemberCount(ArchiveRun& run, uint64_t members);

// ArchiveTooLarge when the archive being written would end past 4 GiB - 1,
// the last position its reader can walk to.
void CheckArchiveEnd(ArchiveRun& run, uint64_t end);
