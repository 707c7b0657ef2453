#include "select/gather.h"


#include <string>
#include <string_view>
#include <unordered_set>

#include "coding/zq_format.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
#include "platform/own_file.h"
#include "select/file_list.h"
#include "select/mask.h"
#include "select/mask_use.h"
#include "select/options.h"
#include "select/walk_skips.h"

namespace {

constexpr size_t kMaxDirLength = 255;  // what FileEntry.dirLength can hold
constexpr size_t kMaxWalkMask = 255;   // host paths are longer than a DOS walk allowed

// Temporary archives (this run's, another run's, or one a killed run left)
// are never packed.
bool Skipped(const std::string& name) {
  return name.compare(0, kOwnFilePrefix.size(), kOwnFilePrefix) == 0 || name == Options.archiveName;
}

// A directory whose path a member cannot hold is left out with a warning:
// cutting the path would search some other directory, and a member with a
// longer path would make the archive unreadable from that member on. Without
// stored paths the directory part only serves to open the file.
bool DirFits(const std::string& dir, WalkSkips& skips) {
  const size_t limit = Options.noPaths ? kMaxDirLength : size_t{kMaxPathLength};
  if (dir.size() <= limit) return true;
  skips.FolderLeftOut(dir, "path longer than " + std::to_string(limit) + " characters");
  return false;
}

class Gathering {
 public:
  Gathering() {
    for (const FileEntry& entry : Files.entries) known_.insert(entry.name);
  }

  void WalkMask(std::string_view mask, size_t index) {
    maskIndex_ = index;
    PathParts parts = SplitPath(mask.substr(0, kMaxWalkMask));
    skips_.Searching(Options.recurse ? WalkSearch::Tree : WalkSearch::FlatFiles, parts.name, parts.dir);
    if (!DirFits(parts.dir, skips_)) return;
    if (Options.recurse) {
      WalkTree(parts.dir, parts.name);
    } else {
      WalkFlat(parts.dir, parts.dir + parts.name, parts.name);
    }
  }

  // What the walks skipped, to the left-out record.
  void ReportSkips() const { skips_.Report(); }

 private:
  // Subdirectories are walked where they are met, so their contents follow
  // their own entry.
  void WalkTree(const std::string& dir, const std::string& pattern) {
    DirSearch search;
    DirEntry entry;
    skips_.Searching(WalkSearch::Tree, pattern, dir);
    bool found = search.First(dir + "*.*", kSearchAll, entry, &skips_);
    CheckSearch(search, dir);
    for (; found; found = search.Next(entry)) {
      if (entry.name.empty() || entry.name.front() == '.' || Skipped(entry.name)) continue;
      if (entry.attributes & kAttrDirectory) {
        if (Options.storeDirectories) AddFound(dir, entry, MatchMask(AddDot(entry.name), pattern));
        const std::string subdir = dir + entry.name + "\\";
        if (DirFits(subdir, skips_)) WalkTree(subdir, pattern);
      } else if (MatchMask(AddDot(entry.name), pattern)) {
        AddFound(dir, entry);
      }
    }
  }

  void WalkFlat(const std::string& dir, const std::string& mask, const std::string& pattern) {
    DirSearch search;
    DirEntry entry;
    skips_.Searching(WalkSearch::FlatFiles, pattern, dir);
    bool more = search.First(mask, kSearchFiles, entry, &skips_);
    CheckSearch(search, dir);
    for (; more; more = search.Next(entry))
      if (!Skipped(entry.name)) AddFound(dir, entry);
    if (!Options.storeDirectories) return;
    // The files were searched above; this search only adds the directories.
    skips_.Searching(WalkSearch::FlatFolders, pattern, dir);
    for (bool found = search.First(dir + "*.*", kSearchAll, entry, &skips_); found; found = search.Next(entry))
      if ((entry.attributes & kAttrDirectory) && !entry.name.empty() && entry.name.front() != '.')
        AddFound(dir, entry, DosNameMatches(entry.name, pattern));
  }

  // A folder the host refuses yields nothing, and is left out by name; a
  // host out of handles or memory would leave the add incomplete without a
  // word.
  void CheckSearch(const DirSearch& search, const std::string& dir) {
    switch (search.failure()) {
      case SearchFailure::None:
      case SearchFailure::Missing: return;
      case SearchFailure::Refused: skips_.FolderLeftOut(dir.empty() ? "." : dir, search.failureReason()); return;
      case SearchFailure::OutOfHandles: FatalError(ErrorCode::ReadingError);
      case SearchFailure::OutOfMemory: FatalError(ErrorCode::NotEnoughMemory);
    }
  }

  // With d every folder of the walk is stored; it counts as what the mask
  // found only when its name matches (matched).
  void AddFound(const std::string& dir, const DirEntry& entry, bool matched = true) {
    if (matched) NoteMaskUsed(MaskKind::Include, maskIndex_);
    if (!Options.anyAttribute && (entry.attributes & (kAttrHidden | kAttrSystem))) return;
    std::string full = dir + entry.name;
    if (known_.count(full)) return;
    if (ExcludedByMask(AddDot(full))) return;
    // The format's reader takes sizes as signed 32-bit numbers: a larger
    // member would end every walk of the archive at itself.
    if (!(entry.attributes & kAttrDirectory) && entry.size > kMaxMemberSize) {
      skips_.FileLeftOut(HostPath(full), "2 GiB or larger");
      return;
    }
    FileEntry added;
    added.name = full;
    added.dirLength = static_cast<uint8_t>(dir.size());
    added.state = kStateToAdd;
    added.attributes = entry.attributes;
    added.dosDateTime = entry.dateTime;
    added.size = entry.size;
    // With m the file is deleted only while the host says it has not changed
    // since; the DOS time is 2 seconds coarse.
    if (Options.move && !(entry.attributes & kAttrDirectory)) added.changeMark = HostChangeMark(full);
    Files.entries.push_back(std::move(added));
    known_.insert(std::move(full));
  }

  // Names already in the list; a linear search would make big trees slow.
  std::unordered_set<std::string> known_;
  size_t maskIndex_ = 0;  // the include mask being walked
  WalkSkips skips_;
};

}  // namespace

void GatherFiles() {
  Gathering gathering;
  for (size_t i = 0; i < Options.includeMasks.size(); ++i) gathering.WalkMask(Options.includeMasks[i], i);
  gathering.ReportSkips();
  WarnUnusedMasks("matches no file");
}
