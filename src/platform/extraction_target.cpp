#include "platform/extraction_target.h"

#include <cerrno>
#include <string>

#include "platform/dos_names.h"
#include "platform/entry_place.h"
#include "platform/file_services.h"
#include "platform/folder_entries.h"
#include "platform/own_file.h"

namespace {

constexpr size_t kEnteredFolders = 32;
constexpr int kCreateAttempts = 100;

std::shared_ptr<const FolderHandle> Share(FolderHandle&& folder) {
  return std::make_shared<const FolderHandle>(std::move(folder));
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

}  // namespace

// Makes the folder host in parent, naming it dosName if that fails; false
// when an entry of that name was there already, or when it cannot be made
// (madeFailure() then says why).
bool ExtractionTarget::MakeIn(const FolderHandle& parent, const std::string& host, const std::string& dosName) {
  const FolderStamp before = StampFolder(parent);
  if (MakeFolderIn(parent, host)) {
    host_.names.AddedIn(before, parent, host);
    return true;
  }
  if (errno != EEXIST) makeFailure_ = MakeFailure{dosName, errno};
  return false;
}

// A folder on the way that cannot be entered: the host's reason is kept for
// the report of the member.
FolderCheck ExtractionTarget::CannotEnter(const std::string& hostPath, int error) {
  host_.failure.Note("open", hostPath, error);
  return error == ENOTDIR ? FolderCheck::NotAFolder : FolderCheck::Refused;
}

// One stored component below parent: its host name by the case rules, never
// through a link; made when missing and `made` is given. hostPath gets the
// folder's host path, parentHost being the parent's.
FolderCheck ExtractionTarget::Step(const FolderHandle& parent, const std::string& parentHost,
                                   const std::string& component, const std::string& dosName, const FolderMade& made,
                                   SharedFolder& folder, std::string& hostPath) {
  if (component == "." || component == ".." || component.find_first_of("/:") != std::string::npos)
    return FolderCheck::Unsafe;
  FolderHandle entered;
  // The exact name wins; else the first that upper-cases to it.
  EnterResult result = EnterFolderBeneath(host_.walk, parent, component, entered);
  std::string host = component;
  if (result == EnterResult::Missing) {
    if (!host_.names.FindIn(parent, DosUpperCase(component), host)) host = DosLowerCase(component);
    result = EnterFolderBeneath(host_.walk, parent, host, entered);
  }
  if (result == EnterResult::Missing && made) {
    if (MakeIn(parent, host, dosName)) {
      made(dosName);
    } else if (!makeFailure_.dosName.empty()) {
      return FolderCheck::CannotMake;
    }
    result = EnterFolderBeneath(host_.walk, parent, host, entered);
  }
  hostPath = InHostFolder(parentHost, host);
  if (result == EnterResult::NotAFolder || result == EnterResult::Refused) return CannotEnter(hostPath, entered.error());
  if (result != EnterResult::Entered) return FromEnter(result);
  folder = Share(std::move(entered));
  return FolderCheck::Ready;
}

// The extraction folder: its components are the user's, so links in them
// are followed; a folder the run makes is entered by handle all the same.
FolderCheck ExtractionTarget::EnterBase(const FolderMade& made) {
  if (base_ != nullptr) return FolderCheck::Ready;
  if (!hostBase_.empty()) {
    FolderHandle at = OpenFolderPath(hostBase_);
    if (!at.IsOpen()) return at.error() == ENOENT ? FolderCheck::Missing : CannotEnter(hostBase_, at.error());
    base_ = Share(std::move(at));
    baseHostPath_ = hostBase_;
    return FolderCheck::Ready;
  }
  std::string_view name = dosBase_;
  size_t from = 0;
  std::string hostPath = WalkStartOf(name, from);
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
    if (component != "." && component != "..") LookUpEntry(host_.names, at, component, host);
    hostPath = InHostFolder(hostPath, host);
    FolderHandle next = OpenFolderIn(at, host, true);
    if (!next.IsOpen() && next.error() == ENOENT) {
      if (!made) return FolderCheck::Missing;
      if (MakeIn(at, host, dosName)) {
        made(dosName);
      } else if (!makeFailure_.dosName.empty()) {
        return FolderCheck::CannotMake;
      }
      next = OpenFolderIn(at, host, false);
      if (!next.IsOpen() && (next.error() == ELOOP || next.error() == ENOTDIR)) {
        EntryStatus status;
        if (LookAtEntry(at, host, status) && status.kind == EntryKind::Link) return FolderCheck::Unsafe;
      }
    }
    if (!next.IsOpen()) return CannotEnter(hostPath, next.error());
    at = std::move(next);
  }
  base_ = Share(std::move(at));
  baseHostPath_ = hostPath;
  return FolderCheck::Ready;
}

ExtractionTarget::EnteredFolder* ExtractionTarget::Entered(const std::string& relDir) {
  for (size_t i = entered_.size(); i-- > 0;) {
    if (entered_[i].relDir != relDir) continue;
    if (i + 1 != entered_.size()) {  // the latest last
      EnteredFolder found = std::move(entered_[i]);
      entered_.erase(entered_.begin() + static_cast<long>(i));
      entered_.push_back(std::move(found));
    }
    return &entered_.back();
  }
  return nullptr;
}

void ExtractionTarget::Remember(const std::string& relDir, const SharedFolder& folder, const std::string& hostPath) {
  if (entered_.size() == kEnteredFolders) entered_.erase(entered_.begin());
  entered_.push_back({relDir, folder, hostPath});
}

// The DOS name of a folder made below the extraction folder.
std::string ExtractionTarget::DosNameOf(const std::string& relDir) const {
  std::string name = dosBase_ + relDir;
  if (!name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

void ExtractionTarget::SetFolder(std::string_view dosFolder) {
  AbandonTargetFile();
  dosBase_ = std::string(dosFolder);
  hostBase_.clear();
  base_ = nullptr;
  baseHostPath_.clear();
  entered_.clear();
  current_ = nullptr;
  newFileMode_.reset();
}

// Asked of the kernel once for the folder's members: a run's umask stays
// as it is while the run goes.
mode_t ExtractionTarget::NewFileMode() {
  if (!newFileMode_) newFileMode_ = LessUmask(0666);
  return *newFileMode_;
}

void ExtractionTarget::SetHostFolder(const std::string& hostPath) {
  SetFolder("");
  hostBase_ = hostPath.empty() ? "." : hostPath;
}

FolderCheck ExtractionTarget::EnterMemberFolder(std::string_view relDir, const FolderMade& made) {
  current_ = nullptr;
  makeFailure_ = MakeFailure{};
  const FolderCheck base = EnterBase(made);
  if (base != FolderCheck::Ready) return base;
  SharedFolder folder = base_;
  std::string hostPath = baseHostPath_;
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
  current_ = std::move(folder);
  currentHostPath_ = std::move(hostPath);
  return FolderCheck::Ready;
}

bool ExtractionTarget::EntryExists(std::string_view name) {
  if (current_ == nullptr) return false;
  std::string host;
  if (LookUpEntry(host_.names, *current_, name, host)) return true;
  // A listing amended by this run's own changes misses an entry another
  // made meanwhile under the name a new one would get.
  EntryStatus status;
  return LookAtEntry(*current_, host, status);
}

ExtractionTarget::FolderEntry ExtractionTarget::MakeFolderEntry(std::string_view name, std::string_view dosName) {
  if (current_ == nullptr) return FolderEntry::Other;
  std::string host;
  const bool exists = LookUpEntry(host_.names, *current_, name, host);
  EntryStatus status;
  if (exists || LookAtEntry(*current_, host, status)) {
    const bool folder = LookAtEntry(*current_, host, status) && status.kind == EntryKind::Folder;
    return folder ? FolderEntry::Folder : FolderEntry::Other;
  }
  makeFailure_ = MakeFailure{};
  if (MakeIn(*current_, host, std::string(dosName))) return FolderEntry::Made;
  return makeFailure_.dosName.empty() ? FolderEntry::Other : FolderEntry::CannotMake;
}

Handle ExtractionTarget::CreateTargetFile(std::string_view name) {
  AbandonTargetFile();
  host_.failure.Clear();
  if (current_ == nullptr) return kNoHandle;
  const FolderHandle& folder = *current_;
  std::string host;
  LookUpEntry(host_.names, folder, name, host);
  const std::string shown = InHostFolder(currentHostPath_, host);
  EntryStatus existing;
  const bool replaces = LookAtEntry(folder, host, existing);
  if (replaces && existing.kind == EntryKind::Folder) {
    host_.failure.Note("create", shown, EISDIR);
    return kNoHandle;
  }
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    // An 8.3 name drawn afresh until one is free; the exclusive create makes
    // it this run's own. In lower case on the host, as every name the
    // program creates.
    const std::string temporary = DosLowerCase(NewOwnFileName(attempt));
    const FolderStamp before = StampFolder(folder);
    // Private while it is written: the file it replaces may be readable by
    // its owner alone.
    Handle h = CreateNewFileIn(folder, temporary);
    if (h == kNoHandle) {
      if (errno == EEXIST) continue;
      // Named by the target: the temporary name means nothing to the user.
      host_.failure.Note("create", shown, errno);
      return kNoHandle;
    }
    // A replaced file keeps its permission bits, as it did when it was
    // overwritten in place, but never setuid, setgid or sticky: the new
    // bytes are the archive's, not the file's. A link's target is none of
    // ours. The mode is given before any byte is written.
    GiveDataRights(h, replaces ? &existing : nullptr, NewFileMode());
    host_.names.AddedIn(before, folder, temporary);
    pending_.folder = current_;
    pending_.temporary = temporary;
    pending_.target = host;
    pending_.shown = shown;
    pending_.identity = IdentityOf(h);
    return h;
  }
  host_.failure.Note("create", shown, EEXIST);
  return kNoHandle;
}

bool ExtractionTarget::CommitTargetFile(Handle& h, bool replace) {
  CloseFile(h);
  nameTaken_ = false;
  if (pending_.folder == nullptr) return false;
  const FolderHandle& folder = *pending_.folder;
  EntryStatus status;
  if (!LookAtEntry(folder, pending_.temporary, status) || !(status.stamp.identity == pending_.identity)) {
    host_.failure.Refuse("rename to", pending_.shown,
                         "another user put an entry of their own under its temporary name");
    pending_ = PendingTarget{};  // what the name holds is not ours to remove
    return false;
  }
  const FolderStamp before = StampFolder(folder);
  const bool renamed = replace ? ReplaceEntry(folder, pending_.temporary, folder, pending_.target)
                               : RenameToFreeName(folder, pending_.temporary, folder, pending_.target);
  if (!renamed) {
    nameTaken_ = !replace && errno == EEXIST;
    host_.failure.Note("rename to", pending_.shown, errno);
    AbandonTargetFile();
    return false;
  }
  host_.names.RenamedIn(before, folder, pending_.temporary, pending_.target);
  // Swapped between the check and the rename: the name holds another's entry.
  const bool placed = LookAtEntry(folder, pending_.target, status) && status.stamp.identity == pending_.identity;
  if (!placed) host_.failure.Refuse("rename to", pending_.shown, "another user swapped its temporary name meanwhile");
  pending_ = PendingTarget{};
  return placed;
}

void ExtractionTarget::AbandonTargetFile() {
  if (pending_.folder == nullptr) return;
  RemoveEntryIfSame(host_.names, *pending_.folder, pending_.temporary, pending_.identity);
  pending_ = PendingTarget{};
}
