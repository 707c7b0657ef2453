#include <string>
#include <string_view>

#include "platform/file_services.h"

// DOS name to host path: a drive with "\" starts at the root, "\" becomes "/".
std::string HostPath(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  std::string out;
  for (char c : name) out += c == '\\' ? '/' : c;
  return out;
}
