// The listings behind HostPath's case-insensitive lookup. A folder is read
// once and its listing kept while the folder's modification time shows no
// change; the platform's own creates, renames and removals are told to the
// cache, which then amends the listing instead of reading the folder again,
// so filling a folder with n files costs n lookups, not n listings. One
// cache belongs to one run (platform/host.h), on the thread that runs it.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/folder_handle.h"

// The folder that holds a host path, as it was just before a change.
struct FolderStamp {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  struct timespec changed {};
};
FolderStamp StampFolderOf(std::string_view hostPath);
FolderStamp StampFolder(const FolderHandle& folder);

class HostNameCache {
 public:
  // The first host name in ascending byte order, among the entries of the
  // host folder dir, whose upper-cased form is upperName; false when there
  // is none or the folder cannot be read.
  bool Find(const std::string& dir, const std::string& upperName, std::string& hostName);
  // The same among the entries of a folder held by handle.
  bool FindIn(const FolderHandle& folder, const std::string& upperName, std::string& hostName);

  // After a change that succeeded. A listing is amended only when it was
  // current at `before`; otherwise it is read again at the next lookup.
  void Added(const FolderStamp& before, std::string_view hostPath);
  void Removed(const FolderStamp& before, std::string_view hostPath);
  void Renamed(const FolderStamp& beforeFrom, std::string_view from, const FolderStamp& beforeTo, std::string_view to);
  // The same for a change of the entry `name` of a folder held by handle.
  void AddedIn(const FolderStamp& before, const FolderHandle& folder, const std::string& name);
  void RemovedIn(const FolderStamp& before, const FolderHandle& folder, const std::string& name);
  // A rename from one name of the folder to another.
  void RenamedIn(const FolderStamp& before, const FolderHandle& folder, const std::string& from, const std::string& to);

  // The listing of one folder: its upper-cased names, each with the host
  // names that upper-case to it, in ascending byte order.
  struct Listing {
    uint64_t device = 0;
    uint64_t inode = 0;
    struct timespec changed {};
    bool trusted = false;  // the modification time was old enough when listed
    // Amended by this run's own changes since it was listed: it stays in use
    // while the folder's time is the one the last change left, until that
    // time is old enough to trust a listing made then, which is read afresh.
    bool amended = false;
    std::unordered_map<std::string, std::vector<std::string>> byUpperName;
  };

 private:
  struct FolderRef;
  Listing* Cached(uint64_t device, uint64_t inode);
  const Listing* List(const FolderRef& folder);
  bool Find(const FolderRef& folder, const std::string& upperName, std::string& hostName);
  void Amend(const FolderStamp& before, const FolderRef& folder, const std::string* removed, const std::string* added);

  static constexpr size_t kSize = 16;
  std::vector<Listing> listings_;
  size_t nextToReplace_ = 0;
};
