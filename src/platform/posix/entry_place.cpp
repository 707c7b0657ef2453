/*
 * Turns a path into an EntryPlace, an open folder and the entry's name in it, so that later steps
 * act on the held folder and not on a path that may lead elsewhere by then. DOS names go through
 * ResolveEntryPlace, which matches letter case against what the folder holds; host paths go
 * through PlaceOfHostPath, taken exactly as spelled. RemoveEntryIfSame deletes through a folder
 * handle once the entry's identity is confirmed.
 */
#include "platform/entry_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_names.h"
#include "platform/file_services.h"
#include "platform/host_name_cache.h"

std::string EntryPlace::HostFolder() const {
  const size_t slash = hostPath.rfind('/');
  // For "/A" the slash itself is kept, giving the root; "DOCS/A" gives "DOCS", and "A" gives an
  // empty string, the current folder.
  return slash == std::string::npos ? std::string() : hostPath.substr(0, slash == 0 ? 1 : slash);
}

std::string InHostFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// There is one drive: any letter's root is the host's root.
std::string WalkStartOf(std::string_view dosName, size_t& from) {
  // from skips the drive but not the backslash: "C:\DOCS" gives 2 and "/", "C:DOCS" gives 2 and
  // ".", the current folder.
  from = dosName.size() >= 2 && dosName[1] == ':' && IsLetter(dosName[0]) ? 2 : 0;
  return from < dosName.size() && dosName[from] == '\\' ? "/" : ".";
}

bool LookUpEntry(HostNameCache& names, const FolderHandle& folder, std::string_view component, std::string& hostName) {
  hostName = std::string(component);
  struct stat info {};
  if (StatEntry(folder, hostName, info)) return true;
  if (names.FindIn(folder, DosUpperCase(component), hostName)) return true;
  hostName = DosLowerCase(component);
  return false;
}

bool ResolveEntryPlace(Host& host, std::string_view dosName, EntryPlace& place) {
  place = EntryPlace{};
  place.hostPath = HostPath(host, dosName);
  place.folder = OpenFolderPath(place.HostFolder());
  if (!place.folder.IsOpen()) {
    place.error = errno;
    return false;
  }
  // The last component is looked up again in the folder now held: the name
  // found by path may have been another folder's.
  const size_t slash = place.hostPath.rfind('/');
  const std::string last = slash == std::string::npos ? place.hostPath : place.hostPath.substr(slash + 1);
  // A missing entry is no failure here: place.name is then the lower-case form of the name.
  LookUpEntry(host.names, place.folder, DosUpperCase(last), place.name);
  return true;
}

bool PlaceOfHostPath(const std::string& hostPath, EntryPlace& place) {
  place = EntryPlace{};
  place.hostPath = hostPath;
  const size_t slash = hostPath.rfind('/');
  place.name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  // A path such as "DOCS/" names no entry in the folder.
  if (place.name.empty() || place.name == "." || place.name == "..") {
    place.error = EINVAL;
    return false;
  }
  place.folder = OpenFolderPath(place.HostFolder());
  place.error = place.folder.IsOpen() ? 0 : errno;
  return place.folder.IsOpen();
}

RemoveResult RemoveEntryIfSame(HostNameCache& names, const FolderHandle& folder, const std::string& name,
                               const FileIdentity& identity) {
  struct stat info {};
  if (!StatEntry(folder, name, info)) return errno == ENOENT ? RemoveResult::Gone : RemoveResult::Failed;
  if (!(FileIdentity::Of(info) == identity) || S_ISDIR(info.st_mode)) return RemoveResult::NotTheSame;
  // The stamp must precede unlinkat, which changes the folder, since RemovedIn is given its state
  // from before.
  const FolderStamp before = StampFolder(folder);
  if (::unlinkat(folder.fd(), name.c_str(), 0) != 0) return errno == ENOENT ? RemoveResult::Gone : RemoveResult::Failed;
  names.RemovedIn(before, folder, name);
  return RemoveResult::Removed;
}
