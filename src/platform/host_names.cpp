#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos_names.h"
#include "platform/file_services.h"

namespace {

// The upper-cased names of recently looked-up directories, each with the
// host name it resolves to. A walk opens the files of one directory one
// after another, and an absolute name passes the same few directories each
// time, so this saves a scan per component. A directory's modification time
// tells when its listing is stale, once that time lies a few seconds back
// (file times are coarse, so a change just after a scan could keep the time
// the scan saw); listings are keyed by device and inode,
// since a relative path names another directory after a change of directory.
struct DirectoryNames {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed {};
  bool trusted = false;  // the modification time was old enough when listed
  std::unordered_map<std::string, std::string> byUpperName;
};
struct DirectoryCache {
  static constexpr size_t kSize = 16;
  std::vector<DirectoryNames> listings;
  size_t nextToReplace = 0;
};
DirectoryCache directoryCache;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const DirectoryNames* ListDirectory(const std::string& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
  DirectoryNames* slot = nullptr;
  for (DirectoryNames& listing : directoryCache.listings) {
    if (listing.device != info.st_dev || listing.inode != info.st_ino) continue;
    if (listing.trusted && SameTime(listing.changed, info.st_mtim)) return &listing;
    slot = &listing;
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return nullptr;
  if (slot == nullptr) {
    if (directoryCache.listings.size() < DirectoryCache::kSize) {
      slot = &directoryCache.listings.emplace_back();
    } else {
      slot = &directoryCache.listings[directoryCache.nextToReplace];
      directoryCache.nextToReplace = (directoryCache.nextToReplace + 1) % DirectoryCache::kSize;
    }
  }
  slot->byUpperName.clear();
  while (const dirent* e = ::readdir(d)) {
    std::string hostName = e->d_name;
    if (hostName == "." || hostName == "..") continue;
    auto [it, added] = slot->byUpperName.try_emplace(DosUpperCase(hostName), hostName);
    if (!added && hostName < it->second) it->second = hostName;  // first in byte order
  }
  ::closedir(d);
  slot->device = info.st_dev;
  slot->inode = info.st_ino;
  slot->changed = info.st_mtim;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  slot->trusted = now.tv_sec > info.st_mtim.tv_sec + 2;
  return slot;
}

// The host entry of dir that a DOS component names: the exact name if it
// exists, else the first name in byte order that upper-cases to it.
bool FindEntry(const std::string& dir, const std::string& component, std::string& hostName) {
  std::string exact = dir == "/" ? "/" + component : dir + "/" + component;
  struct stat info {};
  if (::lstat(exact.c_str(), &info) == 0) {
    hostName = component;
    return true;
  }
  const DirectoryNames* names = ListDirectory(dir);
  if (names == nullptr) return false;
  auto it = names->byUpperName.find(DosUpperCase(component));
  if (it == names->byUpperName.end()) return false;
  hostName = it->second;
  return true;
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
    // Only entries that exist are looked at; how a new one will be named
    // does not matter here.
    const std::string dir = host.empty() ? "." : host;
    std::string hostName = component;
    if (exists) exists = FindEntry(dir, component, hostName);
    if (!host.empty() && host.back() != '/') host += '/';
    host += hostName;
    any = true;
    // A link on the way would lead the rest elsewhere; the last component
    // may be one, since it is replaced, never followed.
    struct stat info {};
    if (exists && !last && ::lstat(host.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return false;
  }
  return any;
}
