// Which arguments that begin with "/" name host paths: on POSIX every
// absolute path begins so.
#include <sys/stat.h>

#include "platform/program_arguments.h"

bool NamesHostPath(std::string_view hostArgument) {
  if (hostArgument.size() < 2 || hostArgument[0] != '/') return false;
  const std::string path(hostArgument);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return true;
  // A closing "/" (an extraction path) does not count as a further one.
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return false;
  const size_t last = path.rfind('/', end);
  if (last == 0) return false;
  // No switch but w (a folder) and x (a mask) takes a value that holds a
  // "/", so any other such argument is a path, also one still to be made.
  const char letter = path[1];
  if (letter != 'w' && letter != 'W' && letter != 'x' && letter != 'X') return true;
  // A new entry in an existing folder.
  return ::stat(path.substr(0, last).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
