#include "select/gather.h"

#include <sys/stat.h>

#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "coding/zq_format.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
#include "platform/folder_handle.h"
#include "platform/own_file.h"
#include "select/file_list.h"
#include "select/gathered_files.h"
#include "select/mask.h"
#include "select/mask_use.h"
#include "select/options.h"
#include "select/walk_skips.h"

namespace {

constexpr size_t kMaxDirLength = 255;  // what FileEntry.dirLength can hold
constexpr size_t kMaxWalkMask = 255;   // host paths are longer than a DOS walk allowed

// Temporary archives (this run's, another run's, or one a killed run left)
// are never packed, nor anything named as the archive is.
bool Skipped(const std::string& name) {
  return name.compare(0, kOwnFilePrefix.size(), kOwnFilePrefix) == 0 || name == Options.archiveName;
}

// The archive, whatever name, path or link the walk reaches it by.
FileIdentity ArchiveIdentity() {
  struct stat info {};
  return ::stat(HostPath(Options.archiveName).c_str(), &info) == 0 ? FileIdentity::Of(info) : FileIdentity{};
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

// The walks go by handle: a mask's folder is opened once, as the user named
// it, and every folder below it is entered through the handle of the one
// above, never through a link, so that what is gathered (and with m later
// removed) lies where the walk saw it.
class Gathering {
 public:
  Gathering() : archive_(ArchiveIdentity()) {
    for (const FileEntry& entry : Files.entries) known_.insert(entry.name);
  }

  void WalkMask(std::string_view mask, size_t index) {
    maskIndex_ = index;
    PathParts parts = SplitPath(mask.substr(0, kMaxWalkMask));
    skips_.Searching(Options.recurse ? WalkSearch::Tree : WalkSearch::FlatFiles, parts.name, parts.dir);
    if (!DirFits(parts.dir, skips_)) return;
    explicit_ = !HasWildcard(parts.name);
    uint32_t root = 0;
    if (!OpenRoot(parts.dir, root)) return;  // a folder that cannot be searched yields nothing
    const FolderHandle& handle = Files.roots[Files.folders[root].root];
    if (Options.recurse) {
      WalkTree(parts.dir, parts.name, handle, root);
    } else {
      WalkFlat(parts.dir, parts.name, handle, root);
    }
  }

  // What the walks skipped, to the left-out record.
  void ReportSkips() const { skips_.Report(); }

 private:
  // The folder of a mask's directory part; masks of one folder share it.
  bool OpenRoot(const std::string& dir, uint32_t& folder) {
    if (const auto known = roots_.find(dir); known != roots_.end()) {
      folder = known->second;
      return true;
    }
    std::string hostPath = dir.empty() ? "." : HostPath(dir);
    while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.pop_back();
    FolderHandle handle = OpenFolderPath(hostPath);
    if (!handle.IsOpen()) return false;
    const FileIdentity identity = IdentityOf(handle.fd());
    Files.roots.push_back(std::move(handle));
    folder = AddFolder(static_cast<uint32_t>(Files.roots.size() - 1), "", hostPath, identity);
    roots_.emplace(dir, folder);
    return true;
  }

  static uint32_t AddFolder(uint32_t root, std::string relative, std::string hostPath, FileIdentity identity) {
    Files.folders.push_back(GatheredFolder{root, std::move(relative), std::move(hostPath), identity});
    return static_cast<uint32_t>(Files.folders.size() - 1);
  }

  static uint32_t AddSubfolder(uint32_t parent, const std::string& hostName, const FolderHandle& handle) {
    const GatheredFolder& here = Files.folders[parent];
    std::string relative = here.relative.empty() ? hostName : here.relative + "/" + hostName;
    std::string hostPath = InHostFolder(here.hostPath, hostName);
    return AddFolder(here.root, std::move(relative), std::move(hostPath), IdentityOf(handle.fd()));
  }

  // Subdirectories are walked where they are met, so their contents follow
  // their own entry.
  void WalkTree(const std::string& dir, const std::string& pattern, const FolderHandle& handle, uint32_t folder) {
    DirSearch search;
    DirEntry entry;
    skips_.Searching(WalkSearch::Tree, pattern, dir);
    for (bool found = search.First(handle, Files.folders[folder].hostPath, "*.*", kSearchAll, entry, &skips_);
         found; found = search.Next(entry)) {
      if (entry.name.empty() || entry.name.front() == '.') continue;
      if (entry.attributes & kAttrDirectory) {
        if (Skipped(entry.name)) continue;
        if (Options.storeDirectories) AddFound(dir, entry, folder, MatchMask(AddDot(entry.name), pattern));
        const std::string subdir = dir + entry.name + "\\";
        FolderHandle below;
        // A folder swapped for a link since it was listed is not entered.
        if (DirFits(subdir, skips_) && EnterFolderBeneath(handle, entry.hostName, below) == EnterResult::Entered) {
          WalkTree(subdir, pattern, below, AddSubfolder(folder, entry.hostName, below));
        }
      } else if (MatchMask(AddDot(entry.name), pattern)) {
        AddFound(dir, entry, folder);
      }
    }
  }

  void WalkFlat(const std::string& dir, const std::string& pattern, const FolderHandle& handle, uint32_t folder) {
    const std::string& shown = Files.folders[folder].hostPath;
    DirSearch search;
    DirEntry entry;
    skips_.Searching(WalkSearch::FlatFiles, pattern, dir);
    for (bool found = search.First(handle, shown, pattern, kSearchFiles, entry, &skips_); found;
         found = search.Next(entry))
      AddFound(dir, entry, folder);
    if (!Options.storeDirectories) return;
    // The files were searched above; this search only adds the directories.
    skips_.Searching(WalkSearch::FlatFolders, pattern, dir);
    for (bool found = search.First(handle, shown, "*.*", kSearchAll, entry, &skips_); found;
         found = search.Next(entry))
      if ((entry.attributes & kAttrDirectory) && !entry.name.empty() && entry.name.front() != '.')
        AddFound(dir, entry, folder, DosNameMatches(entry.name, pattern));
  }

  // With d every folder of the walk is stored; it counts as what the mask
  // found only when its name matches (matched).
  void AddFound(const std::string& dir, const DirEntry& entry, uint32_t folder, bool matched = true) {
    const bool directory = (entry.attributes & kAttrDirectory) != 0;
    if (!directory && entry.stamp.identity == archive_) {
      // Never a member of itself; named on purpose, it is refused aloud.
      if (explicit_) {
        NoteMaskUsed(MaskKind::Include, maskIndex_);
        WriteWarning("not added " + dir + entry.name + ": it is the archive itself");
        Files.archiveRefused = true;
      }
      return;
    }
    if (Skipped(entry.name)) return;
    if (matched) NoteMaskUsed(MaskKind::Include, maskIndex_);
    if (!Options.anyAttribute && (entry.attributes & (kAttrHidden | kAttrSystem))) return;
    std::string full = dir + entry.name;
    if (known_.count(full)) return;
    if (ExcludedByMask(AddDot(full))) return;
    FileEntry added;
    added.name = full;
    added.dirLength = static_cast<uint8_t>(dir.size());
    added.state = kStateToAdd;
    added.attributes = entry.attributes;
    added.dosDateTime = entry.dateTime;
    added.size = entry.size;
    added.folder = folder;
    added.hostName = entry.hostName;
    // With m the file is deleted only while the host says it has not changed
    // since; the DOS time is 2 seconds coarse.
    added.gathered = entry.stamp;
    Files.entries.push_back(std::move(added));
    known_.insert(std::move(full));
  }

  const FileIdentity archive_;
  // Names already in the list; a linear search would make big trees slow.
  std::unordered_set<std::string> known_;
  std::unordered_map<std::string, uint32_t> roots_;  // a mask's folder part -> its folder
  size_t maskIndex_ = 0;  // the include mask being walked
  bool explicit_ = false;  // its name part has no wildcard
  WalkSkips skips_;
};

}  // namespace

void GatherFiles() {
  try {
    Gathering gathering;
    for (size_t i = 0; i < Options.includeMasks.size(); ++i) gathering.WalkMask(Options.includeMasks[i], i);
    gathering.ReportSkips();
  } catch (const std::bad_alloc&) {
    FatalError(ErrorCode::NotEnoughMemory);
  }
  WarnUnusedMasks("matches no file");
}
