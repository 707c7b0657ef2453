// Readies the archive flows' codec job for a command: its modes, and the
// driver's hooks for the progress field and the break poll.
#pragma once

void PrepareMemberJob(bool unpacking, bool testMode, bool quiet);
