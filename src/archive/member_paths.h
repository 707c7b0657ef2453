// Where a member goes on extraction: the missing directories of a target,
// and the check that keeps a stored path below the extraction folder.
#pragma once
#include <string>

// Makes every missing directory of target's directory part, parents first,
// writing "Creating " + dir for each.
void CreatePath(const std::string& target);

// A stored path comes from outside. The safe form drops one leading drive and
// the leading separators so the member lands below the extraction path;
// false when the member must not be written: the rest of the path holds a
// drive or a ".." component, or the name is empty, "." or "..", or holds a
// separator or a drive.
bool SafeMemberTarget(const std::string& path, const std::string& name, bool usePath, std::string& target);
