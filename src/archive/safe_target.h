// The check that keeps a stored path below the extraction folder: the one
// rule for what a member may be called, used by the extractors (which refuse
// to write such a member) and by the library's writer (which refuses to
// store one).
#pragma once
#include <string>

// A stored path comes from outside. The safe form drops one leading drive and
// the leading separators so the member lands below the extraction path;
// false when the member must not be written: a component of the rest of the
// path is "." or "..", or holds "/" or a drive, or the name is empty, "." or
// "..", or holds a separator or a drive.
bool SafeMemberTarget(const std::string& path, const std::string& name, bool usePath, std::string& target);
