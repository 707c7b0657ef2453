#include "select/gather.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "coding/zq_format.h"
#include "platform/dir_search.h"
#include "platform/entry_place.h"
#include "platform/file_services.h"
#include "platform/folder_entries.h"
#include "platform/folder_handle.h"
#include "platform/own_file.h"
#include "platform/run_failure.h"
#include "select/file_list.h"
#include "select/gathered_files.h"
#include "select/mask.h"

namespace {

constexpr size_t kMaxDirLength = 255;  // what FileEntry.dirLength can hold
constexpr size_t kMaxWalkMask = 255;   // host paths are longer than a DOS walk allowed

// Temporary archives (this run's, another run's, or one a killed run left)
// are never packed, nor anything named as the archive is.
bool Skipped(const OptionSet& options, const std::string& name) {
  return name.compare(0, kOwnFilePrefix.size(), kOwnFilePrefix) == 0 || name == options.archiveName;
}

// The archive, whatever name, path or link the walk reaches it by.
FileIdentity ArchiveIdentity(Host& host, const OptionSet& options) {
  return IdentityOfPath(HostPath(host, options.archiveName));
}

// A directory whose path a member cannot hold is left out with a warning:
// cutting the path would search some other directory, and a member with a
// longer path would make the archive unreadable from that member on. Without
// stored paths the directory part only serves to open the file.
bool DirFits(const OptionSet& options, const std::string& dir, WalkSkips& skips) {
  const size_t limit = options.noPaths ? kMaxDirLength : size_t{kMaxPathLength};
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
  Gathering(Host& host, const OptionSet& options, MaskUse& use, FileList& files, GatherEvents& events)
      : host_(host), options_(options), use_(use), files_(files), events_(events),
        archive_(ArchiveIdentity(host, options)), skips_(host, options, use, events) {
    for (const FileEntry& entry : files_.entries) known_.insert(entry.name);
  }

  void WalkMask(std::string_view mask, size_t index) {
    maskIndex_ = index;
    PathParts parts = SplitPath(mask.substr(0, kMaxWalkMask));
    skips_.Searching(options_.recurse ? WalkSearch::Tree : WalkSearch::FlatFiles, parts.name, parts.dir);
    if (!DirFits(options_, parts.dir, skips_)) return;
    explicit_ = !HasWildcard(parts.name);
    const uint32_t root = RootFolder(parts.dir);
    const FolderHandle& handle = files_.roots[files_.folders[root].root];
    if (options_.recurse) {
      WalkTree(parts.dir, parts.name, handle, root);
    } else {
      WalkFlat(parts.dir, parts.name, handle, root);
    }
  }

  // What the walks skipped.
  WalkCounts Skips() const { return skips_.Counts(); }

 private:
  // The folder of a mask's directory part; masks of one folder share it.
  // One that cannot be opened is kept as such: its search says why.
  uint32_t RootFolder(const std::string& dir) {
    if (const auto known = roots_.find(dir); known != roots_.end()) return known->second;
    std::string hostPath = dir.empty() ? "." : HostPath(host_, dir);
    while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.pop_back();
    FolderHandle handle = OpenFolderPath(hostPath);
    const FileIdentity identity = IdentityOf(handle.fd());
    files_.roots.push_back(std::move(handle));
    const uint32_t folder = AddFolder(static_cast<uint32_t>(files_.roots.size() - 1), "", hostPath, identity);
    roots_.emplace(dir, folder);
    return folder;
  }

  uint32_t AddFolder(uint32_t root, std::string relative, std::string hostPath, FileIdentity identity) {
    files_.folders.push_back(GatheredFolder{root, std::move(relative), std::move(hostPath), identity});
    return static_cast<uint32_t>(files_.folders.size() - 1);
  }

  uint32_t AddSubfolder(uint32_t parent, const std::string& hostName, const FolderHandle& handle) {
    const GatheredFolder& here = files_.folders[parent];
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
    bool found = search.First(host_, handle, files_.folders[folder].hostPath, "*.*", kSearchAll, entry, &skips_);
    CheckSearch(search, dir);
    for (; found; found = search.Next(entry)) {
      if (entry.name.empty() || entry.name.front() == '.') continue;
      if (entry.attributes & kAttrDirectory) {
        if (Skipped(options_, entry.name)) continue;
        if (options_.storeDirectories) AddFound(dir, entry, folder, MatchMask(AddDot(entry.name), pattern));
        const std::string subdir = dir + entry.name + "\\";
        if (!DirFits(options_, subdir, skips_)) continue;
        // A folder swapped for a link (or for a file) since it was listed is
        // not entered; one the host refuses is searched to say so.
        FolderHandle below;
        const EnterResult entered = EnterFolderBeneath(host_.walk, handle, entry.hostName, below);
        if (entered == EnterResult::Entered || entered == EnterResult::Refused)
          WalkTree(subdir, pattern, below, AddSubfolder(folder, entry.hostName, below));
      } else if (MatchMask(AddDot(entry.name), pattern)) {
        AddFound(dir, entry, folder);
      }
    }
  }

  void WalkFlat(const std::string& dir, const std::string& pattern, const FolderHandle& handle, uint32_t folder) {
    const std::string& shown = files_.folders[folder].hostPath;
    DirSearch search;
    DirEntry entry;
    skips_.Searching(WalkSearch::FlatFiles, pattern, dir);
    bool more = search.First(host_, handle, shown, pattern, kSearchFiles, entry, &skips_);
    CheckSearch(search, dir);
    for (; more; more = search.Next(entry)) AddFound(dir, entry, folder);
    if (!options_.storeDirectories) return;
    // The files were searched above; this search only adds the directories.
    skips_.Searching(WalkSearch::FlatFolders, pattern, dir);
    for (bool found = search.First(host_, handle, shown, "*.*", kSearchAll, entry, &skips_); found;
         found = search.Next(entry))
      if ((entry.attributes & kAttrDirectory) && !entry.name.empty() && entry.name.front() != '.')
        AddFound(dir, entry, folder, DosNameMatches(entry.name, pattern));
  }

  // A folder the host refuses yields nothing, and is left out by name; a
  // host out of handles or memory would leave the add incomplete without a
  // word.
  void CheckSearch(const DirSearch& search, const std::string& dir) {
    switch (search.failure()) {
      case SearchFailure::None:
      case SearchFailure::Missing: return;
      case SearchFailure::Refused: skips_.FolderLeftOut(dir.empty() ? "." : dir, search.failureReason()); return;
      case SearchFailure::OutOfHandles: StopRun(ErrorCode::ReadingError);
      case SearchFailure::OutOfMemory: StopRun(ErrorCode::NotEnoughMemory);
    }
  }

  // With d every folder of the walk is stored; it counts as what the mask
  // found only when its name matches (matched).
  void AddFound(const std::string& dir, const DirEntry& entry, uint32_t folder, bool matched = true) {
    const bool directory = (entry.attributes & kAttrDirectory) != 0;
    if (!directory && entry.stamp.identity == archive_) {
      // Never a member of itself; named on purpose, it is refused aloud.
      if (explicit_) {
        use_.NoteUsed(MaskKind::Include, maskIndex_);
        events_.ArchiveItselfNotAdded(dir + entry.name);
        files_.archiveRefused = true;
      }
      return;
    }
    if (Skipped(options_, entry.name)) return;
    if (matched) use_.NoteUsed(MaskKind::Include, maskIndex_);
    if (!options_.anyAttribute && (entry.attributes & (kAttrHidden | kAttrSystem))) return;
    std::string full = dir + entry.name;
    if (known_.count(full)) return;
    if (ExcludedByMask(options_, use_, AddDot(full))) return;
    // The format's reader takes sizes as signed 32-bit numbers: a larger
    // member would end every walk of the archive at itself.
    if (!(entry.attributes & kAttrDirectory) && entry.size > kMaxMemberSize) {
      skips_.FileLeftOut(HostPath(host_, full), "2 GiB or larger");
      return;
    }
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
    files_.entries.push_back(std::move(added));
    known_.insert(std::move(full));
  }

  Host& host_;
  const OptionSet& options_;
  MaskUse& use_;
  FileList& files_;
  GatherEvents& events_;
  const FileIdentity archive_;
  // Names already in the list; a linear search would make big trees slow.
  std::unordered_set<std::string> known_;
  std::unordered_map<std::string, uint32_t> roots_;  // a mask's folder part -> its folder
  size_t maskIndex_ = 0;  // the include mask being walked
  bool explicit_ = false;  // its name part has no wildcard
  WalkSkips skips_;
};

}  // namespace

WalkCounts GatherFiles(Host& host, const OptionSet& options, MaskUse& use, FileList& files, GatherEvents& events) {
  Gathering gathering(host, options, use, files, events);
  for (size_t i = 0; i < options.includeMasks.size(); ++i) gathering.WalkMask(options.includeMasks[i], i);
  return gathering.Skips();
}
