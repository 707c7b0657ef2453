#include "select/member_select.h"

#include <string>

#include "archive/file_header.h"
#include "driver/options.h"
#include "select/mask.h"

namespace {

bool AnyMatches(const MaskList& masks, const std::string& name) {
  for (const std::string& mask : masks)
    if (MatchMask(name, mask)) return true;
  return false;
}

}  // namespace

bool MemberSelected() {
  const std::string t = AddDot(Header.path + Header.name);
  return AnyMatches(Options.includeMasks, t) && !AnyMatches(Options.excludeMasks, t);
}
