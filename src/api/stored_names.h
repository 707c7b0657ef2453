// The names the writer stores: split into path and name, upper-cased, and
// checked against the format's limits and against the extractors' own rule
// (archive/safe_target.h), so that nothing is stored that "vark x" would
// refuse to write.
#pragma once
#include <string>

#include "vark/vark.h"

namespace vark::detail {

// path keeps its final "\"; both come back upper-cased.
Result SplitStoredName(const std::string& stored, std::string& path, std::string& name);

}  // namespace vark::detail
