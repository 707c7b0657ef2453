// What the walks of the add commands skip: of the entries a search cannot
// show, those a mask of the command could have meant are named in a warning
// line each, once however many masks walk past them; a skipped folder the
// walk would have entered has the files a mask meant inside it counted. The
// others are only counted. Report hands the counts to the left-out record.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/dir_search.h"

// How the search about to run is judged.
enum class WalkSearch {
  Tree,         // a folder of a recursive walk: files by MatchMask on their names
  FlatFiles,    // the files of a flat walk: by the search's own DOS rules
  FlatFolders,  // the folders a flat walk stores with d: every one is meant
};

class WalkSkips final : public UnshownEntries {
 public:
  // The search about to run: its kind, the name pattern of the walk's mask
  // and the DOS folder it searches ("" or "SRC\UTIL\").
  void Searching(WalkSearch search, std::string_view pattern, std::string_view dir);
  void Met(const UnshownEntry& entry) override;
  // A folder whose path is too long to search, or that the host refuses
  // (dir as the walk names it).
  void FolderLeftOut(const std::string& dir, std::string_view reason);
  // A file the search showed that the archive cannot hold (too large).
  void FileLeftOut(const std::string& hostPath, std::string_view reason);
  // The counts of the whole gathering, to the left-out record.
  void Report() const;

 private:
  bool Meant(const UnshownEntry& entry);
  // The files below a skipped folder that the walk's mask meant; counted
  // once each. False when there is none.
  bool CountFilesInside(const std::string& hostFolder, const std::string& dosFolder);
  void Name(const std::string& key, const std::string& shownName, std::string_view reason);

  WalkSearch search_ = WalkSearch::Tree;
  std::string pattern_;
  std::string dir_;
  std::unordered_set<std::string> named_;    // host paths of the entries named
  std::unordered_set<std::string> unmeant_;  // host paths of the others
  std::unordered_set<std::string> inside_;   // host paths of the files counted inside
  // Each skipped folder is listed once, whatever the number of masks.
  std::unordered_map<std::string, std::vector<std::pair<std::string, size_t>>> listings_;
};
