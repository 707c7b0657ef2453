// The format's limits on the archive being written. Each is checked before
// the bytes that would pass it are written, and ends the run with its
// fatal error: the temporary archive goes, an old archive stays as it was.
#pragma once
#include <cstdint>

// One more member in the archive being written (Archive.membersWritten):
// fatal error 16 for the one that would be the 65,536th.
void CountMemberWritten();

// Fatal error 16 when an archive of `members` members is more than the
// format can count; for a check before anything is written.
void CheckMemberCount(uint64_t members);

// Fatal error 17 when the archive being written would end past 4 GiB - 1,
// the last position its reader can walk to.
void CheckArchiveEnd(uint64_t end);
