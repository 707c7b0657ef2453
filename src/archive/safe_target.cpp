#include "archive/safe_target.h"

#include <string_view>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// One entry of a folder: not empty, not "." or "..", no separator, no drive.
bool PlainEntry(const std::string& text, size_t from, size_t length) {
  const std::string_view entry = std::string_view(text).substr(from, length);
  return !entry.empty() && entry != "." && entry != ".." && entry.find_first_of("\\/:") == std::string_view::npos;
}

}  // namespace

bool SafeMemberTarget(const std::string& path, const std::string& name, bool usePath, std::string& target) {
  if (!PlainEntry(name, 0, name.size())) return false;
  if (!usePath) {
    target = name;
    return true;
  }
  size_t from = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
  while (from < path.size() && IsSeparator(path[from])) ++from;
  // Once the one leading drive is gone, any further drive would start the
  // target again at the host root or the current folder. Empty components
  // ("A\\B") name no folder of their own.
  for (size_t start = from; start < path.size();) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start && !PlainEntry(path, start, end - start)) return false;
    start = end + 1;
  }
  target = path.substr(from) + name;
  return true;
}
