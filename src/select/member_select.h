// Whether an archive member is one the command acts on.
#pragma once
#include <string>

// True when AddDot(path + name) of the member's stored path and name
// matches some include mask of Options and no exclude mask.
bool MemberSelected(const std::string& path, const std::string& name);
