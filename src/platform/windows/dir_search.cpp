// The directory search on FindFirstFileExW. The folder is read whole,
// filtered to what a DOS search could show, and sorted by DOS name, so
// walks are the same on every run and on every host. Windows keeps one
// name per entry whatever its case, so there are no two host names of one
// DOS name; reparse points (symbolic links, junctions) are never entered.
#include "platform/dir_search.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos_names.h"
#include "platform/dos_time.h"
#include "platform/entry_place.h"
#include "platform/file_services.h"
#include "platform/folder_entries.h"
#include "platform/windows/win32.h"

namespace {

// One entry as the folder listing returned it. For a link, the attributes and size are those of
// the link, not of its target.
struct HostEntry {
  std::string hostName;
  WIN32_FIND_DATAW data{};
  bool Folder() const { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  bool Link() const { return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
  uint64_t Size() const { return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow; }
};

// Every entry of the folder at path, "." and ".." among them.
bool ReadFolder(const std::wstring& path, std::vector<HostEntry>& entries, DWORD& error) {
  WIN32_FIND_DATAW data{};
  // FindExInfoBasic leaves out the short 8.3 alias, so entries are known by their long names
  // alone.
  HANDLE find = ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND;  // an empty root has not even "."
  }
  // FindFirstFileExW has already delivered the first entry, so it is stored before the next is
  // asked for.
  do {
    entries.push_back({Narrow(data.cFileName), data});
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return true;
}

std::string InFolder(const std::string& dir, const std::string& hostName) {
  return dir.empty() || dir == "." ? hostName : InHostFolder(dir, hostName);
}

// Builds the entry shown to the caller. The stamp stays at its default when the lookup fails, and
// the entry is still returned.
DirEntry MakeEntry(const std::string& dosName, const HostEntry& h, const FolderHandle& folder) {
  DirEntry entry;
  entry.name = dosName;
  entry.hostName = h.hostName;
  EntryStatus status;
  // "." and ".." have no entry of their own under the "\\?\" form of a path.
  if (h.hostName != "." && h.hostName != ".." && LookAtEntry(folder, h.hostName, status, true)) entry.stamp = status.stamp;
  entry.attributes = DosAttributesFor(h.Folder(), (h.data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0);
  entry.dateTime = DosDateTimeOf(h.data.ftLastWriteTime);
  // The cast loses nothing, because First turns away files above 0xFFFFFFFF bytes before it calls
  // this.
  entry.size = h.Folder() ? 0 : static_cast<uint32_t>(h.Size());
  return entry;
}

// Cuts after the last "\" or ":", and dirPart keeps that separator: "c:\sub\*.c" gives "c:\sub\"
// and "*.c", while "c:*.c" gives "c:" and "*.c".
std::string_view NamePattern(std::string_view pattern, std::string_view& dirPart) {
  size_t cut = pattern.find_last_of("\\:");
  dirPart = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  return cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
}

}  // namespace

// Splits the pattern into folder and name, opens the folder and leaves the search to the overload
// below. A pattern without a folder part searches the current folder.
bool DirSearch::First(Host& host, std::string_view pattern, uint8_t attributeFilter, DirEntry& entry,
                      UnshownEntries* unshown) {
  std::string_view dirPart;
  std::string_view namePattern = NamePattern(pattern, dirPart);
  std::string dir = dirPart.empty() ? "." : HostPath(host, dirPart);
  // "sub\" is the folder sub; "c:\" stays the root of c:.
  if (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':') dir.pop_back();
  return First(host, OpenFolderPath(dir), dir, namePattern, attributeFilter, entry, unshown);
}

// Starts a new search and drops the results of the previous one. A false return has two meanings:
// failure_ tells a folder that could not be read from one where nothing matched, which leaves it
// at None.
bool DirSearch::First(Host& host, const FolderHandle& folder, const std::string& dir, std::string_view namePattern,
                      uint8_t attributeFilter, DirEntry& entry, UnshownEntries* unshown) {
  entries_.clear();
  next_ = 0;
  const bool wantDirectories = (attributeFilter & kAttrDirectory) != 0;
  failure_ = SearchFailure::None;
  failureReason_.clear();
  std::vector<HostEntry> hosts;
  DWORD win32Error = ERROR_SUCCESS;
  // The listing goes by the path of the open handle; dir serves only the names in reports.
  const std::wstring path = folder.IsOpen() ? PathOfHandle(Win32HandleOf(folder.fd())) : std::wstring();
  if (!folder.IsOpen() || path.empty() || !ReadFolder(path, hosts, win32Error)) {
    // Three failures meet here as one errno value: the open's own error, EBADF for a handle
    // without a path, and otherwise the translated listing error.
    const int error = !folder.IsOpen() ? folder.error() : path.empty() ? EBADF : ErrnoFor(win32Error);
    host.failure.Note("open", dir, error);
    failureReason_ = std::strerror(error);
    failure_ = error == EMFILE ? SearchFailure::OutOfHandles
               : error == ENOMEM ? SearchFailure::OutOfMemory
               : error == ENOENT || error == ENOTDIR ? SearchFailure::Missing
                                                     : SearchFailure::Refused;
    return false;
  }
  // This order decides the order in which unshown entries are reported; the entries to be returned
  // are sorted again by DOS name below.
  std::sort(hosts.begin(), hosts.end(), [](const HostEntry& a, const HostEntry& b) { return a.hostName < b.hostName; });
  // Reports an entry that the search leaves out. Without a receiver the entry is left out
  // silently.
  auto warn = [&](const HostEntry& h, const std::string& reason) {
    if (unshown == nullptr) return;
    UnshownEntry met;
    met.shownName = InFolder(dir, h.hostName);
    met.hostPath = InHostFolder(dir, h.hostName);
    met.upperName = DosUpperCase(h.hostName);
    met.reason = reason;
    met.folder = h.Folder();
    met.enterable = h.Folder() && !h.Link();
    met.matchesPattern = DosNameMatchesWhole(met.upperName, namePattern);
    unshown->Met(met);
  };
  for (const HostEntry& h : hosts) {
    if (h.hostName == "." || h.hostName == "..") {
      // The dot entries skip the DOS name check and are listed only when directories are asked
      // for.
      if (wantDirectories && DosNameMatches(h.hostName, namePattern)) entries_.push_back(MakeEntry(h.hostName, h, folder));
      continue;
    }
    const std::string dosName = DosUpperCase(h.hostName);
    // The pattern comes first, so entries outside it cause neither reports nor link lookups.
    if (!DosNameMatches(dosName, namePattern)) continue;
    if (h.Link()) {
      // A link to a file shows as that file; one to a folder is not entered.
      if (h.Folder()) {
        if (wantDirectories) warn(h, "link to a directory");
        continue;
      }
      EntryStatus target;
      // This lookup only proves that the target exists; its status is not used further.
      if (!LookAtEntry(folder, h.hostName, target, true)) {
        warn(h, "dangling link");
        continue;
      }
    }
    // Placed before the name check, so a search for files alone does not report folders with long
    // names.
    if (h.Folder() && !wantDirectories) continue;
    if (!IsDosName(dosName)) {
      warn(h, "not a DOS 8.3 name");
    } else if (!h.Folder() && h.Size() > 0xFFFFFFFFull) {
      // The entry's size has 32 bits: 4294967295 bytes still fit, one more does not.
      warn(h, "4 GiB or larger");
    } else {
      entries_.push_back(MakeEntry(dosName, h, folder));
    }
  }
  // "." and ".." sort before every valid name.
  std::stable_sort(entries_.begin(), entries_.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  // The first result goes through Next, so both calls share one cursor and an empty result returns
  // false.
  return Next(entry);
}

// Steps through the list that First gathered, so later changes in the folder do not show. At the
// end entry is left untouched.
bool DirSearch::Next(DirEntry& entry) {
  if (next_ >= entries_.size()) return false;
  entry = entries_[next_++];
  return true;
}

namespace {

// Walks depth first, with folder as the host path and below as its upper-case counterpart, either
// empty or ending in "\". For A.TXT in SUB, visit gets "SUB\A.TXT" and 4, the length of "SUB\".
// Names are not checked for DOS form here.
void VisitFilesBelow(const std::wstring& folder, const std::string& below,
                     const std::function<void(const std::string&, size_t)>& visit) {
  std::vector<HostEntry> hosts;
  DWORD error = 0;
  // A folder that cannot be read is passed over, and the walk goes on with its siblings.
  if (!ReadFolder(folder, hosts, error)) return;
  for (const HostEntry& h : hosts) {
    if (h.hostName == "." || h.hostName == "..") continue;
    const std::string path = below + DosUpperCase(h.hostName);
    if (h.Folder()) {
      // Links to folders are not followed, so a link back to a parent cannot make the recursion
      // endless.
      if (!h.Link()) VisitFilesBelow(folder + L"\\" + Wide(h.hostName), path + "\\", visit);
    } else if (!h.Link() || ::GetFileAttributesW((folder + L"\\" + Wide(h.hostName)).c_str()) != INVALID_FILE_ATTRIBUTES) {
      visit(path, below.size());
    }
  }
}

}  // namespace

// Paths given to visit are relative to hostFolder, so files directly in it have a folderLength of
// 0. If the folder cannot be opened, visit is not called.
void ForEachHostFileBelow(const std::string& hostFolder,
                          const std::function<void(const std::string& below, size_t folderLength)>& visit) {
  const FolderHandle folder = OpenFolderPath(hostFolder);
  if (!folder.IsOpen()) return;
  const std::wstring path = PathOfHandle(Win32HandleOf(folder.fd()));
  if (!path.empty()) VisitFilesBelow(path, std::string(), visit);
}
