// Finding an archive inside a self-extracting program: it starts right after
// the program's image, whose length the ELF headers give (or, for a Windows
// program, the PE headers: archive/pe_image.h). The self-extractor reads its
// own archive so; where other kinds of programs are to be read, their rules
// join these.
#pragma once
#include <cstdint>
#include <optional>

#include "archive/archive_bytes.h"

struct ArchiveRun;

// The end of the image as its ELF headers describe it: the end of the
// section header table or of the furthest segment, whichever is greater.
// Empty when the bytes do not start with a readable ELF header.
std::optional<uint32_t> ElfImageLength(const ArchiveBytes& file);

// The image's length by the headers the bytes start with, ELF or PE.
std::optional<uint32_t> ProgramImageLength(const ArchiveBytes& file);

// Opens the running program's own file as run.archiveHandle, sets the
// options' archive name to its name, finds the archive behind the image and
// reads its header; stops the run with ReadingError when the program cannot
// be opened, NotValidArchive when the archive is not there. Tells
// ArchiveOpened.
void OpenOwnArchive(ArchiveRun& run);
