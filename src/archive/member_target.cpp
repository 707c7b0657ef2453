/*
 * Splits a target path at its last backslash, and finishes an extracted file through its open
 * handle.
 */
#include "archive/member_target.h"

#include "platform/file_services.h"

void SplitTarget(const std::string& target, std::string& folder, std::string& leaf) {
  const size_t cut = target.rfind('\\');
  folder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  leaf = cut == std::string::npos ? target : target.substr(cut + 1);
}

bool PlaceMemberFile(ExtractionTarget& target, Handle& h, std::optional<DosDateTime> stamp,
                     std::optional<uint8_t> attributes, bool replace) {
  // Both go on before the commit, which closes h. Only an empty optional skips a step: attributes
  // of 0 are still set.
  if (stamp) SetFileDateTime(h, DosDate(*stamp), DosTime(*stamp));
  if (attributes) SetFileAttributes(h, *attributes);
  return target.CommitTargetFile(h, replace);
}
