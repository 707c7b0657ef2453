// Where a member goes on extraction: the check that keeps a stored path
// below the extraction folder, and the member's folder, entered (and made)
// by handle below it.
#pragma once
#include <string>

#include "platform/extraction_target.h"

// A stored path comes from outside. The safe form drops one leading drive and
// the leading separators so the member lands below the extraction path;
// false when the member must not be written: the rest of the path holds a
// drive, a "." or ".." component or a "/", or the name is empty, "." or
// "..", or holds a separator or a drive. `folder` gets the path part of the
// target (ending in "\", or empty), `name` its last component.
bool SafeMemberTarget(const std::string& path, const std::string& name, bool usePath, std::string& folder,
                      std::string& leaf);

// Enters the member's folder below the extraction folder; with `make`, the
// missing folders are made, parents first, each with the line "Creating " +
// its name.
FolderCheck EnterTargetFolder(const std::string& folder, bool make);
