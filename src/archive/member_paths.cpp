/*
 * Cuts a target path at its last backslash, and enters the folder part with a console line for a
 * folder that is made.
 */
#include "archive/member_paths.h"

#include "platform/console.h"
#include "platform/fatal_error.h"

namespace {

void ShowCreated(const std::string& dosName) {
  WriteMessage("Creating " + Printable(dosName) + "\n");
  CountLine();
}

}  // namespace

void SplitTarget(const std::string& target, std::string& folder, std::string& leaf) {
  const size_t cut = target.rfind('\\');
  // The backslash stays with the folder: "A\B.TXT" gives "A\" and "B.TXT".
  folder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  leaf = cut == std::string::npos ? target : target.substr(cut + 1);
}

FolderCheck EnterTargetFolder(const std::string& folder, bool make) {
  return EnterMemberFolder(folder, make ? ShowCreated : nullptr);
}
