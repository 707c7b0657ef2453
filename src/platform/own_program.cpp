#include "platform/own_program.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "platform/dos_names.h"

// The host names the running program; DOS would take it from the environment.
Handle OpenOwnProgram(std::string& dosName) {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string host = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string("VARKSFX");
  for (char& c : host)
    if (c == '/') c = '\\';
  dosName = DosUpperCase(host.front() == '\\' ? "C:" + host : host);
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  return fd < 0 ? kNoHandle : fd;
}
