#include <sys/stat.h>

#include <string>

#include "platform/file_services.h"

// The host has one drive, C, and it is always the current one. What DOS
// decides by drive letter (rename or copy) the host decides by device.

char CurrentDrive() { return 'C'; }

char DriveOf(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') {
    char c = name[0];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return CurrentDrive();
}

namespace {

// The directory holding path, or failing that its nearest existing ancestor.
bool DeviceOfDirectory(std::string path, dev_t& device) {
  struct stat info {};
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
      path = ".";
    else
      path.erase(slash == 0 ? 1 : slash);
    if (::stat(path.c_str(), &info) == 0) {
      device = info.st_dev;
      return true;
    }
    if (path == "." || path == "/") return false;
  }
}

}  // namespace

bool SameDrive(Host& host, std::string_view a, std::string_view b) {
  dev_t deviceA = 0, deviceB = 0;
  if (!DeviceOfDirectory(HostPath(host, a), deviceA) || !DeviceOfDirectory(HostPath(host, b), deviceB)) return false;
  return deviceA == deviceB;
}
