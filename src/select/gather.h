// Gathering the files to add: the include masks of Options are walked, in
// list order, and every file found is appended to Files.
#pragma once

// With recurse, each mask's directory is walked with all its subdirectories
// and names are matched by MatchMask; otherwise the directory search applies
// the mask by the DOS rules. Hidden and system entries need anyAttribute;
// the temporary archive and the archive itself (by bare name) are skipped; a
// file found twice is kept once; exclusion masks see the directory part.
// Out of memory ends the program with NotEnoughMemory.
void GatherFiles();
