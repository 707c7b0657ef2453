#include "platform/extraction_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/entry_place.h"
#include "platform/file_services.h"
#include "platform/folder_handle.h"
#include "platform/host_name_cache.h"
#include "platform/io_error.h"
#include "platform/own_file.h"

namespace {

using SharedFolder = std::shared_ptr<const FolderHandle>;

// A folder below the extraction folder, as entered by this run.
struct EnteredFolder {
  std::string relDir;  // the stored path that leads to it, "SUB\X\"
  SharedFolder handle;
  std::string hostPath;  // for messages
};

// Folders entered lately, the latest last: the members of one folder
// usually follow each other, and their folder is then entered without a
// system call. Plain storage: AbandonTargetFile runs on the way out.
constexpr size_t kEnteredFolders = 32;
struct Extraction {
  std::string dosBase;
  SharedFolder base;  // none until entered (it may have to be made)
  std::string baseHostPath;
  std::vector<EnteredFolder> entered;
  SharedFolder current;
  std::string currentHostPath;
};
Extraction extraction;

// One member is written at a time.
struct PendingTarget {
  SharedFolder folder;    // none when nothing is pending
  std::string temporary;  // host names in folder
  std::string target;
  std::string shown;      // the target's host path, for messages
  FileIdentity identity;
};
PendingTarget pending;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "~vark~", two characters, a dot and three more: an 8.3 name, drawn afresh
// until one is free; the exclusive create makes it this run's own. In lower
// case on the host, as every name the program creates.
std::string TemporaryName() {
  static std::mt19937 random(static_cast<uint32_t>(::getpid()) * 2654435761u ^ std::random_device{}());
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const uint32_t value = static_cast<uint32_t>(random());
  std::string name = DosLowerCase(kOwnFilePrefix);
  for (int i = 0; i < 5; ++i) {
    if (i == 2) name += '.';
    name += kDigits[(value >> (i * 6)) % 36];
  }
  return name;
}

SharedFolder Share(FolderHandle&& folder) { return std::make_shared<const FolderHandle>(std::move(folder)); }

// Makes the folder host in parent, naming it dosName if that fails; false
// when an entry of that name was there already.
bool MakeIn(const FolderHandle& parent, const std::string& host, const std::string& dosName) {
  const FolderStamp before = StampFolder(parent);
  if (::mkdirat(parent.fd(), host.c_str(), 0777) == 0) {
    NoteEntryAddedIn(before, parent, host);
    return true;
  }
  if (errno != EEXIST) IoErrorExit("make directory", dosName);
  return false;
}

// A folder on the way that cannot be entered: the host's reason is kept for
// the report of the member.
FolderCheck CannotEnter(const std::string& hostPath, int error) {
  NoteHostOperation("open", hostPath, error);
  return FolderCheck::NotAFolder;
}

FolderCheck FromEnter(EnterResult result) {
  switch (result) {
    case EnterResult::Entered: return FolderCheck::Ready;
    case EnterResult::Missing: return FolderCheck::Missing;
    case EnterResult::Link: return FolderCheck::Unsafe;
    case EnterResult::NotAFolder:
    case EnterResult::Refused: break;
  }
  return FolderCheck::NotAFolder;
}

// One stored component below parent: its host name by the case rules, never
// through a link; made when missing and `made` is given. hostPath gets the
// folder's host path, parentHost being the parent's.
FolderCheck Step(const FolderHandle& parent, const std::string& parentHost, const std::string& component,
                 const std::string& dosName, FolderMade made, SharedFolder& folder, std::string& hostPath) {
  if (component == "." || component == ".." || component.find_first_of("/:") != std::string::npos)
    return FolderCheck::Unsafe;
  FolderHandle entered;
  // The exact name wins; else the first that upper-cases to it.
  EnterResult result = EnterFolderBeneath(parent, component, entered);
  std::string host = component;
  if (result == EnterResult::Missing) {
    if (!FindCaseVariantIn(parent, DosUpperCase(component), host)) host = DosLowerCase(component);
    result = EnterFolderBeneath(parent, host, entered);
  }
  if (result == EnterResult::Missing && made != nullptr) {
    if (MakeIn(parent, host, dosName)) made(dosName);
    result = EnterFolderBeneath(parent, host, entered);
  }
  hostPath = InHostFolder(parentHost, host);
  if (result == EnterResult::NotAFolder || result == EnterResult::Refused) return CannotEnter(hostPath, entered.error());
  if (result != EnterResult::Entered) return FromEnter(result);
  folder = Share(std::move(entered));
  return FolderCheck::Ready;
}

// The extraction folder: its components are the user's, so links in them
// are followed; a folder the run makes is entered by handle all the same.
FolderCheck EnterBase(FolderMade made) {
  if (extraction.base != nullptr) return FolderCheck::Ready;
  std::string_view name = extraction.dosBase;
  size_t from = 0;
  if (name.size() >= 2 && name[1] == ':' && IsLetter(name[0])) from = 2;
  std::string hostPath = from < name.size() && name[from] == '\\' ? "/" : ".";
  FolderHandle at = OpenFolderPath(hostPath);
  if (!at.IsOpen()) return CannotEnter(hostPath, at.error());
  while (from <= name.size()) {
    size_t end = name.find('\\', from);
    if (end == std::string_view::npos) end = name.size();
    const std::string component(name.substr(from, end - from));
    const std::string dosName(name.substr(0, end));
    from = end + 1;
    if (component.empty()) continue;
    std::string host = component;
    if (component != "." && component != "..") LookUpEntry(at, component, host);
    hostPath = InHostFolder(hostPath, host);
    int fd = ::openat(at.fd(), host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (made == nullptr) return FolderCheck::Missing;
      if (MakeIn(at, host, dosName)) made(dosName);
      fd = ::openat(at.fd(), host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        const int error = errno;
        struct stat info {};
        if (StatEntry(at, host, info) && S_ISLNK(info.st_mode)) return FolderCheck::Unsafe;
        errno = error;
      }
    }
    if (fd < 0) return CannotEnter(hostPath, errno);
    at = FolderHandle(fd);
  }
  extraction.base = Share(std::move(at));
  extraction.baseHostPath = hostPath;
  return FolderCheck::Ready;
}

EnteredFolder* Entered(const std::string& relDir) {
  for (size_t i = extraction.entered.size(); i-- > 0;) {
    if (extraction.entered[i].relDir != relDir) continue;
    if (i + 1 != extraction.entered.size()) {  // the latest last
      EnteredFolder found = std::move(extraction.entered[i]);
      extraction.entered.erase(extraction.entered.begin() + static_cast<long>(i));
      extraction.entered.push_back(std::move(found));
    }
    return &extraction.entered.back();
  }
  return nullptr;
}

void Remember(const std::string& relDir, const SharedFolder& folder, const std::string& hostPath) {
  if (extraction.entered.size() == kEnteredFolders) extraction.entered.erase(extraction.entered.begin());
  extraction.entered.push_back({relDir, folder, hostPath});
}

// The dos name of a folder made below the extraction folder.
std::string DosNameOf(const std::string& relDir) {
  std::string name = extraction.dosBase + relDir;
  if (!name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

}  // namespace

void SetExtractionFolder(std::string_view dosFolder) {
  extraction = Extraction{};
  extraction.dosBase = std::string(dosFolder);
}

FolderCheck EnterMemberFolder(std::string_view relDir, FolderMade made) {
  extraction.current = nullptr;
  const FolderCheck base = EnterBase(made);
  if (base != FolderCheck::Ready) return base;
  SharedFolder folder = extraction.base;
  std::string hostPath = extraction.baseHostPath;
  std::string prefix;
  size_t start = 0;
  while (start < relDir.size()) {
    size_t end = relDir.find('\\', start);
    if (end == std::string_view::npos) end = relDir.size();
    const std::string component(relDir.substr(start, end - start));
    start = end + 1;
    if (component.empty()) continue;  // an empty component adds nothing
    prefix += component + "\\";
    if (const EnteredFolder* known = Entered(prefix)) {
      folder = known->handle;
      hostPath = known->hostPath;
      continue;
    }
    SharedFolder below;
    std::string belowHost;
    const FolderCheck step = Step(*folder, hostPath, component, DosNameOf(prefix), made, below, belowHost);
    if (step != FolderCheck::Ready) return step;
    Remember(prefix, below, belowHost);
    folder = std::move(below);
    hostPath = std::move(belowHost);
  }
  extraction.current = std::move(folder);
  extraction.currentHostPath = std::move(hostPath);
  return FolderCheck::Ready;
}

bool EntryExists(std::string_view name) {
  if (extraction.current == nullptr) return false;
  std::string host;
  if (LookUpEntry(*extraction.current, name, host)) return true;
  // A listing amended by this run's own changes misses an entry another
  // made meanwhile under the name a new one would get.
  struct stat info {};
  return StatEntry(*extraction.current, host, info);
}

bool MakeFolderEntry(std::string_view name, std::string_view dosName) {
  if (extraction.current == nullptr || EntryExists(name)) return false;
  std::string host;
  LookUpEntry(*extraction.current, name, host);
  return MakeIn(*extraction.current, host, std::string(dosName));
}

Handle CreateTargetFile(std::string_view name) {
  AbandonTargetFile();
  NoteHostOperation("", "", 0);
  if (extraction.current == nullptr) return kNoHandle;
  const FolderHandle& folder = *extraction.current;
  std::string host;
  LookUpEntry(folder, name, host);
  const std::string shown = InHostFolder(extraction.currentHostPath, host);
  struct stat existing {};
  const bool replaces = StatEntry(folder, host, existing);
  if (replaces && S_ISDIR(existing.st_mode)) {
    NoteHostOperation("create", shown, EISDIR);
    return kNoHandle;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = TemporaryName();
    const FolderStamp before = StampFolder(folder);
    // Private while it is written: the file it replaces may be readable by
    // its owner alone.
    Handle h = ::openat(folder.fd(), temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (h < 0) {
      if (errno == EEXIST) continue;
      // Named by the target: the temporary name means nothing to the user.
      NoteHostOperation("create", shown, errno);
      return kNoHandle;
    }
    // A replaced file keeps its permission bits, as it did when it was
    // overwritten in place, but never setuid, setgid or sticky: the new
    // bytes are the archive's, not the file's. A link's target is none of
    // ours. The mode is given before any byte is written.
    ::fchmod(h, replaces && S_ISREG(existing.st_mode) ? existing.st_mode & 0777 : LessUmask(0666));
    NoteEntryAddedIn(before, folder, temporary);
    pending.folder = extraction.current;
    pending.temporary = temporary;
    pending.target = host;
    pending.shown = shown;
    pending.identity = IdentityOf(h);
    return h;
  }
  NoteHostOperation("create", shown, EEXIST);
  return kNoHandle;
}

bool CommitTargetFile(Handle& h) {
  CloseFile(h);
  if (pending.folder == nullptr) return false;
  const FolderHandle& folder = *pending.folder;
  struct stat info {};
  if (!StatEntry(folder, pending.temporary, info) || !(FileIdentity::Of(info) == pending.identity)) {
    NoteHostRefusal("rename to", pending.shown, "another user put an entry of their own under its temporary name");
    pending = PendingTarget{};  // what the name holds is not ours to remove
    return false;
  }
  const FolderStamp before = StampFolder(folder);
  if (::renameat(folder.fd(), pending.temporary.c_str(), folder.fd(), pending.target.c_str()) != 0) {
    NoteHostOperation("rename to", pending.shown, errno);
    AbandonTargetFile();
    return false;
  }
  NoteEntryRenamedIn(before, folder, pending.temporary, pending.target);
  // Swapped between the check and the rename: the name holds another's entry.
  const bool placed = StatEntry(folder, pending.target, info) && FileIdentity::Of(info) == pending.identity;
  if (!placed) NoteHostRefusal("rename to", pending.shown, "another user swapped its temporary name meanwhile");
  pending = PendingTarget{};
  return placed;
}

void AbandonTargetFile() {
  if (pending.folder == nullptr) return;
  RemoveEntryIfSame(*pending.folder, pending.temporary, pending.identity);
  pending = PendingTarget{};
}
