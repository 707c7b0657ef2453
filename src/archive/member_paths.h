// Where a member goes on extraction: its folder, entered (and made) by
// handle below the extraction folder (archive/safe_target.h has the check
// that keeps a stored path below it).
#pragma once
#include <string>

#include "platform/extraction_target.h"

// The folder part of a safe target (ending in "\", or empty) and its last
// component.
void SplitTarget(const std::string& target, std::string& folder, std::string& leaf);

// Enters the member's folder below the extraction folder; with `make`, the
// missing folders are made, parents first, each with the line "Creating " +
// its name.
FolderCheck EnterTargetFolder(const std::string& folder, bool make);
