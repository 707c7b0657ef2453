#include "archive/member_paths.h"

#include "platform/console.h"
#include "platform/fatal_error.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A component of its own folder: not "." or "..", and no "/" that the host
// would take for a separator.
bool PlainComponents(const std::string& path) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '\\') continue;
    const std::string component = path.substr(start, i - start);
    if (component == "." || component == ".." || component.find('/') != std::string::npos) return false;
    start = i + 1;
  }
  return true;
}

void ShowCreated(const std::string& dosName) {
  WriteMessage("Creating " + Printable(dosName) + "\n");
  CountLine();
}

}  // namespace

FolderCheck EnterTargetFolder(const std::string& folder, bool make) {
  return EnterMemberFolder(folder, make ? ShowCreated : nullptr);
}

bool SafeMemberTarget(const std::string& path, const std::string& name, bool usePath, std::string& folder,
                      std::string& leaf) {
  // A name is one entry of its own: no separator, no drive, not "." or "..".
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos) return false;
  leaf = name;
  folder.clear();
  if (!usePath) return true;
  size_t from = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
  while (from < path.size() && IsSeparator(path[from])) ++from;
  std::string relative = path.substr(from);
  // Once the one leading drive is gone, any further drive would start the
  // target again at the host root or the current folder.
  if (relative.find(':') != std::string::npos || !PlainComponents(relative)) return false;
  if (!relative.empty() && relative.back() != '\\') relative += '\\';
  folder = std::move(relative);
  return true;
}
