// Where a member goes on extraction: the missing directories of a target,
// and the check that keeps a stored path below the extraction folder.
#pragma once
#include <string>

// Makes every missing directory of target's directory part, parents first,
// writing "Creating " + dir for each.
void CreatePath(const std::string& target);

// A stored path comes from outside. The safe form drops a drive and leading
// separators so the member lands below the extraction path; false when the
// path or name holds a ".." component, or the name holds a separator or a
// drive, and the member must not be written.
bool SafeMemberTarget(const std::string& path, const std::string& name, bool usePath, std::string& target);
