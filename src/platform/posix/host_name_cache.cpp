#include "platform/host_name_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos_names.h"

// A walk opens the files of one directory one after another, and an
// absolute name passes the same few directories each time, so a kept
// listing saves a scan per component. A directory's modification time tells
// when its listing is stale, once that time lies a few seconds back (file
// times are coarse, so a change just after a scan could keep the time the
// scan saw). Listings are keyed by device and inode, since a relative path
// names another directory after a change of directory.

// A folder is named by a path (from the current folder) or held by handle
// (the path is then "."); both go through the same listing.
struct HostNameCache::FolderRef {
  int at = AT_FDCWD;
  const char* path = ".";
  bool Stat(struct stat& info) const { return ::fstatat(at, path, &info, 0) == 0; }
};

namespace {

using Listing = HostNameCache::Listing;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool OldEnough(const struct timespec& changed) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec > changed.tv_sec + 2;
}

// Read again at the next lookup: no modification time has tv_nsec -1.
void Forget(Listing& listing) {
  listing.changed = {0, -1};
  listing.trusted = false;
  listing.amended = false;
}

void AddName(Listing& listing, const std::string& hostName) {
  std::vector<std::string>& names = listing.byUpperName[DosUpperCase(hostName)];
  const auto at = std::lower_bound(names.begin(), names.end(), hostName);
  if (at == names.end() || *at != hostName) names.insert(at, hostName);
}

void RemoveName(Listing& listing, const std::string& hostName) {
  const auto entry = listing.byUpperName.find(DosUpperCase(hostName));
  if (entry == listing.byUpperName.end()) return;
  std::vector<std::string>& names = entry->second;
  const auto at = std::lower_bound(names.begin(), names.end(), hostName);
  if (at != names.end() && *at == hostName) names.erase(at);
  if (names.empty()) listing.byUpperName.erase(entry);
}

// The folder part and the entry name of a host path ("a/b/" is b in a).
void SplitHostPath(std::string_view hostPath, std::string& folder, std::string& name) {
  while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.remove_suffix(1);
  const size_t slash = hostPath.rfind('/');
  if (slash == std::string_view::npos) {
    folder = ".";
    name = std::string(hostPath);
  } else {
    folder = slash == 0 ? "/" : std::string(hostPath.substr(0, slash));
    name = std::string(hostPath.substr(slash + 1));
  }
}

FolderStamp Stamp(int at, const char* path) {
  FolderStamp stamp;
  struct stat info {};
  if (::fstatat(at, path, &info, 0) != 0) return stamp;
  stamp.known = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.changed = info.st_mtim;
  return stamp;
}

}  // namespace

FolderStamp StampFolderOf(std::string_view hostPath) {
  std::string folder, name;
  SplitHostPath(hostPath, folder, name);
  return Stamp(AT_FDCWD, folder.c_str());
}

FolderStamp StampFolder(const FolderHandle& folder) { return Stamp(folder.fd(), "."); }

Listing* HostNameCache::Cached(uint64_t device, uint64_t inode) {
  for (Listing& listing : listings_)
    if (listing.device == device && listing.inode == inode) return &listing;
  return nullptr;
}

const Listing* HostNameCache::List(const FolderRef& folder) {
  struct stat info {};
  if (!folder.Stat(info) || !S_ISDIR(info.st_mode)) return nullptr;
  Listing* slot = Cached(info.st_dev, info.st_ino);
  if (slot != nullptr && SameTime(slot->changed, info.st_mtim) &&
      (slot->trusted || (slot->amended && !OldEnough(info.st_mtim))))
    return slot;
  const int fd = ::openat(folder.at, folder.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (d == nullptr) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  if (slot == nullptr) {
    if (listings_.size() < kSize) {
      slot = &listings_.emplace_back();
    } else {
      slot = &listings_[nextToReplace_];
      nextToReplace_ = (nextToReplace_ + 1) % kSize;
    }
  }
  slot->byUpperName.clear();
  while (const dirent* e = ::readdir(d)) {
    const std::string hostName = e->d_name;
    if (hostName == "." || hostName == "..") continue;
    AddName(*slot, hostName);
  }
  ::closedir(d);
  slot->device = info.st_dev;
  slot->inode = info.st_ino;
  slot->changed = info.st_mtim;
  slot->trusted = OldEnough(info.st_mtim);
  slot->amended = false;
  return slot;
}

// Applies a change of this run to the folder's listing, if it was current
// just before the change; else the listing is read again when next needed.
void HostNameCache::Amend(const FolderStamp& before, const FolderRef& folder, const std::string* removed,
                          const std::string* added) {
  if (!before.known) return;
  Listing* listing = Cached(before.device, before.inode);
  if (listing == nullptr) return;
  struct stat now {};
  if (!SameTime(listing->changed, before.changed) || !folder.Stat(now) || now.st_dev != before.device ||
      now.st_ino != before.inode) {
    Forget(*listing);
    return;
  }
  for (const std::string* name : {removed, added}) {
    if (name == nullptr || name->empty() || *name == "." || *name == "..") continue;
    if (name == removed)
      RemoveName(*listing, *name);
    else
      AddName(*listing, *name);
  }
  listing->changed = now.st_mtim;
  listing->trusted = false;
  listing->amended = true;
}

bool HostNameCache::Find(const FolderRef& folder, const std::string& upperName, std::string& hostName) {
  const Listing* names = List(folder);
  if (names == nullptr) return false;
  const auto it = names->byUpperName.find(upperName);
  if (it == names->byUpperName.end()) return false;
  hostName = it->second.front();
  return true;
}

bool HostNameCache::Find(const std::string& dir, const std::string& upperName, std::string& hostName) {
  return Find(FolderRef{AT_FDCWD, dir.c_str()}, upperName, hostName);
}

bool HostNameCache::FindIn(const FolderHandle& folder, const std::string& upperName, std::string& hostName) {
  return Find(FolderRef{folder.fd(), "."}, upperName, hostName);
}

void HostNameCache::Added(const FolderStamp& before, std::string_view hostPath) {
  std::string folder, name;
  SplitHostPath(hostPath, folder, name);
  Amend(before, FolderRef{AT_FDCWD, folder.c_str()}, nullptr, &name);
}

void HostNameCache::Removed(const FolderStamp& before, std::string_view hostPath) {
  std::string folder, name;
  SplitHostPath(hostPath, folder, name);
  Amend(before, FolderRef{AT_FDCWD, folder.c_str()}, &name, nullptr);
}

void HostNameCache::Renamed(const FolderStamp& beforeFrom, std::string_view from, const FolderStamp& beforeTo,
                            std::string_view to) {
  std::string fromFolder, fromName, toFolder, toName;
  SplitHostPath(from, fromFolder, fromName);
  SplitHostPath(to, toFolder, toName);
  if (beforeFrom.known && beforeTo.known && beforeFrom.device == beforeTo.device &&
      beforeFrom.inode == beforeTo.inode) {
    Amend(beforeFrom, FolderRef{AT_FDCWD, toFolder.c_str()}, &fromName, &toName);  // one change of one folder
    return;
  }
  Amend(beforeFrom, FolderRef{AT_FDCWD, fromFolder.c_str()}, &fromName, nullptr);
  Amend(beforeTo, FolderRef{AT_FDCWD, toFolder.c_str()}, nullptr, &toName);
}

void HostNameCache::AddedIn(const FolderStamp& before, const FolderHandle& folder, const std::string& name) {
  Amend(before, FolderRef{folder.fd(), "."}, nullptr, &name);
}

void HostNameCache::RemovedIn(const FolderStamp& before, const FolderHandle& folder, const std::string& name) {
  Amend(before, FolderRef{folder.fd(), "."}, &name, nullptr);
}

void HostNameCache::RenamedIn(const FolderStamp& before, const FolderHandle& folder, const std::string& from,
                              const std::string& to) {
  Amend(before, FolderRef{folder.fd(), "."}, &from, &to);
}
