// Extracting and testing the members of an open archive, shared with the
// self-extractor.
#pragma once

// Walks the archive open as Driver.archiveHandle, member by member, and
// extracts or tests every selected one (Options.test, noPaths, extractPath,
// overwriteAll, touch, quiet). Closes the archive at the end.
void ExtractOpenArchive();
