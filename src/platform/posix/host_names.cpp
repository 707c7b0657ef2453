#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/file_services.h"
#include "platform/host_name_cache.h"

namespace {

// The host entry of dir that a DOS component names: the exact name if it
// exists, else the first name in byte order that upper-cases to it.
bool FindEntry(HostNameCache& names, const std::string& dir, const std::string& component, std::string& hostName) {
  std::string exact = dir == "/" ? "/" + component : dir + "/" + component;
  struct stat info {};
  if (::lstat(exact.c_str(), &info) == 0) {
    hostName = component;
    return true;
  }
  return names.Find(dir, DosUpperCase(component), hostName);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// A drive with "\" starts at the host root, a drive without it is the
// current directory. Components are looked up one by one; once one does not
// exist, it and all after it are used in lower case.
std::string HostPath(Host& host, std::string_view name) {
  bool hadDrive = false;
  if (name.size() >= 2 && name[1] == ':' && IsLetter(name[0])) {
    name.remove_prefix(2);
    hadDrive = true;
  }
  std::string path;
  if (!name.empty() && name[0] == '\\') path = "/";
  bool exists = true;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    if (end == std::string_view::npos) end = name.size();
    std::string component(name.substr(start, end - start));
    start = end + 1;
    if (component.empty()) continue;
    std::string dir = path.empty() ? "." : path;
    if (!path.empty() && path.back() != '/') path += '/';
    std::string hostName = component;
    if (exists && component != "." && component != "..")
      exists = FindEntry(host.names, dir, component, hostName);
    if (!exists) hostName = DosLowerCase(hostName);
    path += hostName;
  }
  if (!name.empty() && name.back() == '\\' && !path.empty() && path.back() != '/') path += '/';
  if (path.empty() && hadDrive) path = ".";
  return path;
}

