/*
 * Turns DOS names into an open host folder and an entry name within it, and deletes an entry only
 * if its identity still matches. ResolveEntryPlace maps the name with HostPath, opens the part
 * HostFolder returns and has LookUpEntry settle the last component. Later steps work from that
 * folder handle and name.
 */
#include "platform/entry_place.h"

#include <cerrno>

#include "platform/dos_names.h"
#include "platform/folder_entries.h"
#include "platform/file_services.h"
#include "platform/windows/win32.h"

std::string EntryPlace::HostFolder() const {
  const size_t cut = hostPath.find_last_of("\\:");
  if (cut == std::string::npos) return {};
  // "c:\" and "c:" name a drive's root and its current folder.
  if (hostPath[cut] == ':' || (cut == 2 && hostPath[1] == ':') || cut == 0) return hostPath.substr(0, cut + 1);
  return hostPath.substr(0, cut);
}

std::string InHostFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  return folder.back() == '\\' || folder.back() == ':' ? folder + name : folder + "\\" + name;
}

// A drive's root, the root of the current drive, the current folder of a
// drive, or the current folder.
std::string WalkStartOf(std::string_view dosName, size_t& from) {
  const bool drive = dosName.size() >= 2 && dosName[1] == ':' &&
                     ((dosName[0] >= 'A' && dosName[0] <= 'Z') || (dosName[0] >= 'a' && dosName[0] <= 'z'));
  // The walk resumes at from, which still points at a root's backslash: "C:\SUB" returns "c:\"
  // with from at 2.
  from = drive ? 2 : 0;
  const bool root = from < dosName.size() && dosName[from] == '\\';
  const std::string letter = drive ? DosLowerCase(dosName.substr(0, 2)) : std::string();
  if (root) return letter + "\\";
  return drive ? letter : ".";
}

bool LookUpEntry(HostNameCache&, const FolderHandle& folder, std::string_view component, std::string& hostName) {
  // The system finds an entry whatever its case; a new one is made in lower case.
  hostName = DosLowerCase(component);
  EntryStatus status;
  return LookAtEntry(folder, hostName, status);
}

bool ResolveEntryPlace(Host& host, std::string_view dosName, EntryPlace& place) {
  place = EntryPlace{};
  place.hostPath = HostPath(host, dosName);
  place.folder = OpenFolderPath(place.HostFolder());
  if (!place.folder.IsOpen()) {
    place.error = place.folder.error();
    return false;
  }
  const size_t cut = place.hostPath.find_last_of("\\:");
  const std::string last = cut == std::string::npos ? place.hostPath : place.hostPath.substr(cut + 1);
  // The result is ignored on purpose: a missing entry still has a place, and its name is set for
  // creating it.
  LookUpEntry(host.names, place.folder, last, place.name);
  return true;
}

RemoveResult RemoveEntryIfSame(HostNameCache&, const FolderHandle& folder, const std::string& name,
                               const FileIdentity& identity) {
  EntryStatus status;
  if (!LookAtEntry(folder, name, status)) return errno == ENOENT ? RemoveResult::Gone : RemoveResult::Failed;
  // A different file now under this name is kept, and folders are refused.
  if (!(status.stamp.identity == identity) || status.kind == EntryKind::Folder) return RemoveResult::NotTheSame;
  if (::DeleteFileW(EntryPath(folder.fd(), name).c_str())) return RemoveResult::Removed;
  errno = ErrnoFor(::GetLastError());
  // The entry may vanish between the lookup and the delete, which counts as Gone.
  return errno == ENOENT ? RemoveResult::Gone : RemoveResult::Failed;
}
