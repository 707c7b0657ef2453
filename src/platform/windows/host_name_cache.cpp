// Windows finds names without case itself: a DOS name opens the entry
// whatever case it has, so there is nothing to look up and nothing to keep.
#include "platform/host_name_cache.h"

FolderStamp StampFolderOf(std::string_view) { return {}; }
FolderStamp StampFolder(const FolderHandle&) { return {}; }

bool HostNameCache::Find(const std::string&, const std::string&, std::string&) { return false; }
bool HostNameCache::FindIn(const FolderHandle&, const std::string&, std::string&) { return false; }
void HostNameCache::Added(const FolderStamp&, std::string_view) {}
void HostNameCache::Removed(const FolderStamp&, std::string_view) {}
void HostNameCache::Renamed(const FolderStamp&, std::string_view, const FolderStamp&, std::string_view) {}
void HostNameCache::AddedIn(const FolderStamp&, const FolderHandle&, const std::string&) {}
void HostNameCache::RemovedIn(const FolderStamp&, const FolderHandle&, const std::string&) {}
void HostNameCache::RenamedIn(const FolderStamp&, const FolderHandle&, const std::string&, const std::string&) {}
