#include "select/member_select.h"

#include <string>

#include "select/options.h"
#include "select/mask.h"

namespace {

bool AnyMatches(const MaskList& masks, const std::string& name) {
  for (const std::string& mask : masks)
    if (MatchMask(name, mask)) return true;
  return false;
}

}  // namespace

bool MemberSelected(const std::string& path, const std::string& name) {
  const std::string t = AddDot(path + name);
  return AnyMatches(Options.includeMasks, t) && !AnyMatches(Options.excludeMasks, t);
}
