#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/file_services.h"
#include "platform/host_name_cache.h"

namespace {

// The host entry of dir that a DOS component names: the exact name if it
// exists, else the first name in byte order that upper-cases to it.
bool FindEntry(const std::string& dir, const std::string& component, std::string& hostName) {
  std::string exact = dir == "/" ? "/" + component : dir + "/" + component;
  struct stat info {};
  if (::lstat(exact.c_str(), &info) == 0) {
    hostName = component;
    return true;
  }
  return FindCaseVariant(dir, DosUpperCase(component), hostName);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// DOS names carry no case; a new host entry gets the lower-case form.
std::string DosLowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return text;
}

}  // namespace

// A drive with "\" starts at the host root, a drive without it is the
// current directory. Components are looked up one by one; once one does not
// exist, it and all after it are used in lower case.
std::string HostPath(std::string_view name) {
  bool hadDrive = false;
  if (name.size() >= 2 && name[1] == ':' && IsLetter(name[0])) {
    name.remove_prefix(2);
    hadDrive = true;
  }
  std::string host;
  if (!name.empty() && name[0] == '\\') host = "/";
  bool exists = true;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    if (end == std::string_view::npos) end = name.size();
    std::string component(name.substr(start, end - start));
    start = end + 1;
    if (component.empty()) continue;
    std::string dir = host.empty() ? "." : host;
    if (!host.empty() && host.back() != '/') host += '/';
    std::string hostName = component;
    if (exists && component != "." && component != "..")
      exists = FindEntry(dir, component, hostName);
    if (!exists) hostName = DosLowerCase(std::move(hostName));
    host += hostName;
  }
  if (!name.empty() && name.back() == '\\' && !host.empty() && host.back() != '/') host += '/';
  if (host.empty() && hadDrive) host = ".";
  return host;
}

// The lookup of HostPath, from base on; every component of relative
// must name a plain entry of the folder before it, so the host path cannot
// leave base's folder whatever the DOS rules made of the names.
bool TargetBelow(std::string_view base, std::string_view relative) {
  std::string host = HostPath(base);
  bool exists = true;
  if (!host.empty()) {
    struct stat info {};
    exists = ::stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  size_t start = 0;
  bool any = false;
  while (start <= relative.size()) {
    size_t end = relative.find('\\', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string component(relative.substr(start, end - start));
    const bool last = end == relative.size();
    start = end + 1;
    if (component.empty()) continue;
    if (component == "." || component == ".." || component.find_first_of("/:") != std::string::npos) return false;
    // The name HostPath will give the component: the entry found, or the
    // lower-case name of a new one.
    const std::string dir = host.empty() ? "." : host;
    std::string hostName = component;
    if (exists) exists = FindEntry(dir, component, hostName);
    if (!exists) hostName = DosLowerCase(std::move(hostName));
    if (!host.empty() && host.back() != '/') host += '/';
    host += hostName;
    any = true;
    // A link on the way would lead the rest elsewhere; the last component
    // may be one, since it is replaced, never followed. Looked at on disk
    // even where the lookup found nothing: a listing kept from this run's
    // own changes misses an entry made meanwhile.
    struct stat info {};
    if (!last && ::lstat(host.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return false;
  }
  return any;
}
