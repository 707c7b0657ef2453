// Where a member goes on extraction: the missing directories of a target
// (archive/safe_target.h has the check that keeps it below the folder).
#pragma once
#include <string>

// Makes every missing directory of target's directory part, parents first,
// writing "Creating " + dir for each.
void CreatePath(const std::string& target);
