#include "archive/member_paths.h"

#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True when some component of text, split at either separator, is "..".
bool HasParentComponent(const std::string& text) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || IsSeparator(text[i])) {
      if (text.compare(start, i - start, "..") == 0) return true;
      start = i + 1;
    }
  }
  return false;
}

}  // namespace

void CreatePath(const std::string& target) {
  size_t cut = target.find_last_of("\\:");
  if (cut == std::string::npos) return;
  std::string dir = target.substr(0, cut + 1);
  if (dir.back() == '\\') dir.pop_back();
  if (dir.empty() || dir.back() == ':') return;
  if (FileExists(dir)) return;  // taken to exist, even when it is a file
  CreatePath(dir);
  MakeDirectory(dir);
  WriteMessage("Creating " + dir + "\n");
  CountLine();
}

bool SafeMemberTarget(const std::string& path, const std::string& name, bool usePath, std::string& target) {
  // A name is one entry of its own: no separator, no drive, not "." or "..".
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos) return false;
  if (!usePath) {
    target = name;
    return true;
  }
  size_t from = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
  while (from < path.size() && IsSeparator(path[from])) ++from;
  std::string relative = path.substr(from);
  // Once the one leading drive is gone, any further drive would start the
  // target again at the host root or the current folder.
  if (relative.find(':') != std::string::npos || HasParentComponent(relative)) return false;
  target = relative + name;
  return true;
}
