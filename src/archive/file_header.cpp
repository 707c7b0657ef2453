/*
 * Defines one program-wide member header and walk state, starting from their defaults.
 */
#include "archive/file_header.h"

FileHeader Header;
ArchiveState Archive;
