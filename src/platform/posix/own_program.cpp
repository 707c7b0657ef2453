/*
 * Opens the running executable for reading through /proc/self/exe and gives its path in DOS form.
 */
#include "platform/own_program.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_names.h"

// The host names the running program; DOS would take it from the environment.
Handle OpenOwnProgram(Host& hostRecord, std::string& dosName) {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  const std::string host = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string("VARKSFX");
  std::string dos = host;
  for (char& c : dos)
    if (c == '/') c = '\\';
  // /usr/bin/app becomes C:\USR\BIN\APP; the fallback name has no leading separator and gets no
  // drive.
  dosName = DosUpperCase(dos.front() == '\\' ? "C:" + dos : dos);
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  hostRecord.failure.Note("open", host, fd < 0 ? errno : 0);
  return fd < 0 ? kNoHandle : fd;
}
