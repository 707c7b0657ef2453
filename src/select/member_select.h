// Whether an archive member is one the command acts on.
#pragma once
#include <string>

#include "select/mask_use.h"
#include "select/options.h"

// True when AddDot(path + name) of the member's stored path and name
// matches some include mask of the options and no exclude mask; the masks
// that decided are noted in `use`.
bool MemberSelected(const OptionSet& options, MaskUse& use, const std::string& path, const std::string& name);
