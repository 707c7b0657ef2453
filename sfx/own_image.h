// Finding the archive inside the self-extractor's own file: it starts right
// after the program's image, whose length the ELF headers give.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/dos_types.h"

// The end of the image as its ELF headers describe it: the end of the
// section header table or of the furthest segment, whichever is greater.
// Empty when the file does not start with a readable ELF header. Leaves the
// file position anywhere.
std::optional<uint32_t> ElfImageLength(Handle file);

// Opens the running program's own file as Driver.archiveHandle, sets
// Options.archiveName to its name, positions it at the archive, reads the
// archive header ("ZQ" and the count) and writes the "Archive: " line when
// listing or not quiet. Fatal error 6 when the archive is not there.
void OpenOwnArchive(bool listing);
