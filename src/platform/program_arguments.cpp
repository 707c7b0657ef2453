#include "platform/program_arguments.h"

#include <sys/stat.h>

std::string DosArgument(std::string_view hostArgument, bool isSwitch) {
  std::string text(hostArgument);
  for (size_t i = isSwitch ? 1 : 0; i < text.size(); ++i) {
    if (text[i] == '/') text[i] = '\\';
  }
  return text;
}

bool NamesHostPath(std::string_view hostArgument) {
  if (hostArgument.size() < 2 || hostArgument[0] != '/') return false;
  const std::string path(hostArgument);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return true;
  // A new folder given with its closing "/" (an extraction path) is judged
  // by the folder it is to be made in.
  const size_t last = path.find_last_not_of('/') == std::string::npos ? 0 : path.rfind('/', path.find_last_not_of('/'));
  if (last == 0) return false;
  return ::stat(path.substr(0, last).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsSwitchArgument(std::string_view hostArgument) {
  if (hostArgument.empty()) return false;
  return hostArgument[0] == '-' || (hostArgument[0] == '/' && !NamesHostPath(hostArgument));
}
