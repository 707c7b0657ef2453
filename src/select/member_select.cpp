#include "select/member_select.h"

#include <string>

#include "select/mask.h"

namespace {

bool AnyMatches(const MaskList& masks, const std::string& name) {
  for (const std::string& mask : masks)
    if (MatchMask(name, mask)) return true;
  return false;
}

}  // namespace

bool MemberSelected(const OptionSet& options, MaskUse& use, const std::string& path, const std::string& name) {
  const std::string t = AddDot(path + name);
  if (!AnyMatches(options.includeMasks, t)) return false;
  if (ExcludedByMask(options, use, t)) return false;
  // Every include mask that matches has selected the member.
  for (size_t i = 0; i < options.includeMasks.size(); ++i)
    if (MatchMask(t, options.includeMasks[i])) use.NoteUsed(MaskKind::Include, i);
  return true;
}
