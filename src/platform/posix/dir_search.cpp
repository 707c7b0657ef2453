/*
 * Answers DOS wildcard searches from a host folder and walks host trees. First opens the folder,
 * groups the matching host names by their upper-case form, lets one host entry stand for each DOS
 * name and fills entries_. Next then steps through that list, so changes made to the folder in
 * between are not seen. Entries left out go to the caller's UnshownEntries when there is a reason
 * to give. ForEachHostFileBelow is separate: it keeps no list and reports files as it meets them.
 */
#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/dos_names.h"
#include "platform/dos_time.h"
#include "platform/file_services.h"

// The host directory is read whole, filtered to what a DOS search could
// show, and sorted by DOS name, so walks are the same on every run.

namespace {

// What a host entry is; only files and directories can be shown.
enum class Kind { File, Directory, DirectoryLink, DanglingLink, Device, Fifo, Socket, Other };

struct HostEntry {
  std::string hostName;
  Kind kind = Kind::Other;
  struct stat info {};
};

Kind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return Kind::File;
  if (S_ISDIR(mode)) return Kind::Directory;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return Kind::Device;
  if (S_ISFIFO(mode)) return Kind::Fifo;
  if (S_ISSOCK(mode)) return Kind::Socket;
  return Kind::Other;
}

// Symbolic links count as the regular file they point to; links to
// directories are not followed, so a walk cannot loop.
HostEntry Inspect(const FolderHandle& folder, const char* hostName) {
  HostEntry e;
  e.hostName = hostName;
  // An entry that cannot be examined, such as one deleted since it was listed, stays Kind::Other
  // and is dropped without a warning.
  if (!StatEntry(folder, e.hostName, e.info)) return e;
  if (S_ISLNK(e.info.st_mode)) {
    // The second look follows the link and overwrites info, so the size and time shown are the
    // target's.
    if (!StatEntry(folder, e.hostName, e.info, true)) {
      e.kind = Kind::DanglingLink;
      return e;
    }
    e.kind = KindOf(e.info.st_mode);
    if (e.kind == Kind::Directory) e.kind = Kind::DirectoryLink;
    return e;
  }
  e.kind = KindOf(e.info.st_mode);
  return e;
}

// Why an entry that is neither file nor directory is not shown; null for
// one that is not named at all.
const char* KindReason(Kind kind, bool wantDirectories) {
  switch (kind) {
    case Kind::DirectoryLink: return wantDirectories ? "link to a directory" : nullptr;
    case Kind::DanglingLink: return "dangling link";
    case Kind::Device: return "device";
    case Kind::Fifo: return "FIFO";
    case Kind::Socket: return "socket";
    default: return nullptr;
  }
}

DirEntry MakeEntry(const std::string& dosName, const std::string& hostName, const struct stat& info,
                   bool directory) {
  DirEntry entry;
  entry.name = dosName;
  entry.hostName = hostName;
  entry.stamp = HostStamp::Of(info);
  entry.attributes = DosAttributesFor(directory, (info.st_mode & S_IWUSR) != 0);
  entry.dateTime = DosDateTimeFromHost(info.st_mtime);
  // The cast loses nothing for files from First, which turns away those above 0xFFFFFFFF bytes.
  entry.size = directory ? 0 : static_cast<uint32_t>(info.st_size);
  return entry;
}

std::string InFolder(const std::string& dir, const std::string& hostName) {
  return dir == "/" ? "/" + hostName : dir + "/" + hostName;
}

// Cuts after the last backslash or colon, which stays with dirPart: "C:\DOCS\*.TXT" gives
// "C:\DOCS\" and "*.TXT", "C:*.TXT" gives "C:" and "*.TXT". Both views point into the caller's
// pattern.
std::string_view NamePattern(std::string_view pattern, std::string_view& dirPart) {
  size_t cut = pattern.find_last_of("\\:");
  dirPart = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  return cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
}

}  // namespace

bool DirSearch::First(Host& host, std::string_view pattern, uint8_t attributeFilter, DirEntry& entry,
                      UnshownEntries* unshown) {
  std::string_view dirPart;
  std::string_view namePattern = NamePattern(pattern, dirPart);
  std::string dir = dirPart.empty() ? "." : HostPath(host, dirPart);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return First(host, OpenFolderPath(dir), dir, namePattern, attributeFilter, entry, unshown);
}

bool DirSearch::First(Host& host, const FolderHandle& folder, const std::string& dir, std::string_view namePattern,
                      uint8_t attributeFilter, DirEntry& entry, UnshownEntries* unshown) {
  entries_.clear();
  next_ = 0;
  bool wantDirectories = (attributeFilter & kAttrDirectory) != 0;

  failure_ = SearchFailure::None;
  failureReason_.clear();
  // Opening "." anew gives the listing a read position of its own, and closedir then closes this
  // descriptor, not the caller's folder handle.
  const int listing = folder.IsOpen() ? ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
  if (d == nullptr) {
    // Taken before close, which may change errno.
    const int error = folder.IsOpen() ? errno : folder.error();
    if (listing >= 0) ::close(listing);
    host.failure.Note("open", dir, error);
    failureReason_ = std::strerror(error);
    failure_ = error == EMFILE || error == ENFILE ? SearchFailure::OutOfHandles
               : error == ENOMEM                   ? SearchFailure::OutOfMemory
               : error == ENOENT || error == ENOTDIR ? SearchFailure::Missing
                                                     : SearchFailure::Refused;
    return false;
  }
  // Host names grouped by the DOS name they upper-case to; std::map keeps
  // both the groups and the names within a group in byte order.
  std::map<std::string, std::vector<HostEntry>> groups;
  while (const dirent* e = ::readdir(d)) {
    std::string hostName = e->d_name;
    if (hostName == "." || hostName == "..") {
      // These two skip the grouping and its name checks, and come back only when directories are
      // wanted and the pattern matches them.
      if (wantDirectories && DosNameMatches(hostName, namePattern)) {
        struct stat info {};
        if (StatEntry(folder, hostName, info, true)) entries_.push_back(MakeEntry(hostName, hostName, info, true));
      }
      continue;
    }
    std::string dosName = DosUpperCase(hostName);
    // Matching first spares the stat calls of Inspect for names the search does not want.
    if (!DosNameMatches(dosName, namePattern)) continue;
    groups[dosName].push_back(Inspect(folder, e->d_name));
  }
  ::closedir(d);

  auto candidate = [&](const HostEntry& h) {
    return h.kind == Kind::File || (h.kind == Kind::Directory && wantDirectories);
  };
  auto warn = [&](const HostEntry& h, const std::string& reason) {
    if (unshown == nullptr) return;
    UnshownEntry met;
    met.shownName = dir == "." ? h.hostName : InFolder(dir, h.hostName);
    met.hostPath = InFolder(dir, h.hostName);
    met.upperName = DosUpperCase(h.hostName);
    met.reason = reason;
    met.folder = h.kind == Kind::Directory || h.kind == Kind::DirectoryLink;
    met.enterable = h.kind == Kind::Directory;
    met.matchesPattern = DosNameMatchesWhole(met.upperName, namePattern);
    unshown->Met(met);
  };
  for (auto& [dosName, hosts] : groups) {
    // readdir promises no order; sorting makes the choice below the same on each run.
    std::sort(hosts.begin(), hosts.end(),
              [](const HostEntry& a, const HostEntry& b) { return a.hostName < b.hostName; });
    bool valid = IsDosName(dosName);
    // The one a DOS name opens (see HostPath): the exact name, else the first.
    size_t chosen = 0;
    // For "ReadMe" and "readme" no name equals README, so index 0 stays chosen: "ReadMe", as 'R'
    // sorts before 'r'. The choice covers entries of every kind, so a file can be held back by a
    // device of the same DOS name.
    for (size_t i = 0; i < hosts.size(); ++i)
      if (hosts[i].hostName == dosName) chosen = i;
    for (size_t i = 0; i < hosts.size(); ++i) {
      const HostEntry& h = hosts[i];
      if (!candidate(h)) {
        if (const char* reason = KindReason(h.kind, wantDirectories)) warn(h, reason);
        continue;
      }
      if (!valid) {
        warn(h, "not a DOS 8.3 name");
      } else if (i != chosen) {
        warn(h, "same DOS name as " + hosts[chosen].hostName);
      } else if (h.kind == Kind::File && h.info.st_size > 0xFFFFFFFFll) {
        // The entry's size has 32 bits: 4294967295 bytes still fit, one more would wrap to 0.
        warn(h, "4 GiB or larger");
      } else {
        entries_.push_back(MakeEntry(dosName, h.hostName, h.info, h.kind == Kind::Directory));
      }
    }
  }
  // "." and ".." sort before every valid name, as they were read first.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  // False here with failure_ still None means that nothing matched, not that the folder could not
  // be read.
  return Next(entry);
}

bool DirSearch::Next(DirEntry& entry) {
  if (next_ >= entries_.size()) return false;
  entry = entries_[next_++];
  return true;
}

namespace {

// Takes over the descriptor folder and closes it on both ways out. below is the DOS path so far,
// empty or ending in a backslash; for A.TXT in SUB, visit gets "SUB\A.TXT" and 4, the length of
// the folder part.
void VisitFilesBelow(int folder, const std::string& below,
                     const std::function<void(const std::string&, size_t)>& visit) {
  DIR* d = ::fdopendir(folder);
  if (d == nullptr) {
    ::close(folder);
    return;
  }
  // One descriptor per level of the tree; every step goes from its folder,
  // so a link met below is never followed.
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(::dirfd(d), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string path = below + DosUpperCase(name);
    if (S_ISDIR(info.st_mode)) {
      // O_NOFOLLOW makes the open fail if a link has replaced the folder since fstatat looked;
      // that branch is then skipped.
      const int sub = ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) VisitFilesBelow(sub, path + "\\", visit);
    } else if (S_ISREG(info.st_mode) ||
               (S_ISLNK(info.st_mode) && ::fstatat(::dirfd(d), name.c_str(), &info, 0) == 0 &&
                S_ISREG(info.st_mode))) {
      // Links to regular files are reported like files; links to folders are neither entered nor
      // reported.
      visit(path, below.size());
    }
  }
  ::closedir(d);
}

}  // namespace

void ForEachHostFileBelow(const std::string& hostFolder,
                          const std::function<void(const std::string& below, size_t folderLength)>& visit) {
  // A folder that cannot be opened, or a hostFolder that is itself a link, yields no visits and no
  // error.
  const int folder = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder >= 0) VisitFilesBelow(folder, std::string(), visit);
}
