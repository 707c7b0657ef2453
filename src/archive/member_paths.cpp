#include "archive/member_paths.h"

#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"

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
