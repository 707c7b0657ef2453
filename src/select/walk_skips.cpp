#include "select/walk_skips.h"

#include "platform/console.h"
#include "platform/file_services.h"
#include "select/left_out.h"
#include "select/mask.h"
#include "select/mask_use.h"
#include "select/options.h"

void WalkSkips::Searching(WalkSearch search, std::string_view pattern, std::string_view dir) {
  search_ = search;
  pattern_ = pattern;
  dir_ = dir;
}

void WalkSkips::Met(const UnshownEntry& entry) {
  // The files of a flat walk were judged by its first search.
  if (search_ == WalkSearch::FlatFolders && !entry.folder) return;
  // Judged for every mask, so that the files inside a folder count for each;
  // named only once.
  const bool meant = Meant(entry);
  if (named_.count(entry.hostPath) != 0) return;
  if (meant) {
    Name(entry.hostPath, entry.shownName, entry.reason);
  } else {
    unmeant_.insert(entry.hostPath);
  }
}

void WalkSkips::FolderLeftOut(const std::string& dir, std::string_view reason) {
  const std::string host = HostPath(dir);
  if (search_ == WalkSearch::Tree) CountFilesInside(host, dir);
  if (named_.count(host) == 0) Name(host, dir, reason);
}

void WalkSkips::FileLeftOut(const std::string& hostPath, std::string_view reason) {
  if (named_.count(hostPath) == 0) Name(hostPath, hostPath, reason);
}

void WalkSkips::Report() const {
  size_t unmeant = 0;
  for (const std::string& path : unmeant_) unmeant += named_.count(path) == 0 ? 1 : 0;
  NoteLeftOut(LeftOut::SkippedEntry, named_.size());
  NoteLeftOut(LeftOut::FileInSkippedFolder, inside_.size());
  NoteUnmeantEntries(unmeant);
}

bool WalkSkips::Meant(const UnshownEntry& entry) {
  const std::string dosName = dir_ + entry.upperName;
  if (ExcludedByMask(AddDot(dosName))) return false;
  switch (search_) {
    case WalkSearch::FlatFiles: return entry.matchesPattern;
    case WalkSearch::FlatFolders: return true;
    case WalkSearch::Tree: break;
  }
  if (!entry.folder) return MatchMask(AddDot(entry.upperName), pattern_);
  // A link to a folder is never entered, so what it holds is not known; a
  // folder is meant when it holds files of the mask, or is itself stored.
  if (!entry.enterable) return true;
  const bool holdsMeantFiles = CountFilesInside(entry.hostPath, dosName + "\\");
  return holdsMeantFiles || Options.storeDirectories;
}

bool WalkSkips::CountFilesInside(const std::string& hostFolder, const std::string& dosFolder) {
  const auto placed = listings_.try_emplace(hostFolder);
  auto& files = placed.first->second;
  if (placed.second)
    ForEachHostFileBelow(hostFolder, [&files](const std::string& below, size_t folderLength) {
      files.emplace_back(below, folderLength);
    });
  bool any = false;
  for (const auto& [below, folderLength] : files) {
    if (!MatchMask(AddDot(below.substr(folderLength)), pattern_)) continue;
    if (ExcludedByMask(AddDot(dosFolder + below))) continue;
    inside_.insert(hostFolder + "/" + below);
    any = true;
  }
  return any;
}

void WalkSkips::Name(const std::string& key, const std::string& shownName, std::string_view reason) {
  named_.insert(key);
  WriteSkipWarning(shownName, reason);
}
