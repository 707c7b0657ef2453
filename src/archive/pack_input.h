// Opening a gathered file to pack it, on the thread that writes the archive.
#pragma once
#include "platform/dos_types.h"
#include "select/file_list.h"

// Opens the entry's file where the walk found it and records on the entry
// which file it is (for m). The archive and the run's own temporary files
// are never packed, whatever name leads to them: a name that leads there
// now (another user changed it since the walk) fails to open, with the
// reason kept for the report.
Handle OpenToPack(FileEntry& entry);
