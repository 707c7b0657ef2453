/*
 * Selects a member by its full dotted name, first against the include masks, then against the
 * exclusions.
 */
#include "select/member_select.h"

#include <string>

#include "select/mask.h"
#include "select/mask_use.h"
#include "select/options.h"

namespace {

bool AnyMatches(const MaskList& masks, const std::string& name) {
  for (const std::string& mask : masks)
    if (MatchMask(name, mask)) return true;
  return false;
}

}  // namespace

bool MemberSelected(const std::string& path, const std::string& name) {
  const std::string t = AddDot(path + name);
  // Include masks are noted only after both tests, so one whose matches are all excluded still
  // gets its warning.
  if (!AnyMatches(Options.includeMasks, t)) return false;
  if (ExcludedByMask(t)) return false;
  // Every include mask that matches has selected the member.
  for (size_t i = 0; i < Options.includeMasks.size(); ++i)
    if (MatchMask(t, Options.includeMasks[i])) NoteMaskUsed(MaskKind::Include, i);
  return true;
}
