// Extracting a member below a folder, as the archiver's x and e do: the
// archiver's rule for stored paths, its walk through folder handles, and
// its placing of the file, only when complete and good, with the member's
// time and attributes.
#include <mutex>
#include <optional>
#include <string>

#include "api/archive_source.h"
#include "api/codec_runs.h"
#include "archive/member_target.h"
#include "archive/safe_target.h"
#include "platform/dos_types.h"
#include "platform/extraction_target.h"
#include "platform/file_services.h"
#include "platform/host.h"
#include "platform/host_files.h"
#include "platform/own_file.h"
#include "vark/vark.h"

namespace vark {

namespace {

// The host's reason for what failed last, or a reason of our own.
std::string ReasonOf(Host& host, const std::string& otherwise) {
  std::string reason = host.failure.Take();
  return reason.empty() ? otherwise : reason;
}

Result ExtractBelow(Host& host, const Archive::Source* source, const Member& member, const std::string& folder,
                    const ExtractOptions& options, Progress* progress) {
  const std::string what = detail::MemberLabel(member);
  std::string target, relDir, leaf;
  if (!SafeMemberTarget(member.path, member.name, options.usePaths, target))
    return Result{Status::UnsafePath, what + ": unsafe path, not extracted"};
  SplitTarget(target, relDir, leaf);
  host.failure.Clear();  // what an earlier call left is no reason of this one's
  ExtractionTarget place(host);
  place.SetHostFolder(folder);
  const FolderMade made = [](const std::string&) {};
  // The folder itself is the caller's: whatever keeps it from being entered
  // means it is not there to extract to.
  if (place.EnterMemberFolder("", nullptr) != FolderCheck::Ready)
    return Result{Status::NotFound, ReasonOf(host, "cannot open the folder " + folder)};
  switch (place.EnterMemberFolder(relDir, made)) {
    case FolderCheck::Ready: break;
    case FolderCheck::Missing: return Result{Status::NotFound, "cannot open the folder " + folder};
    case FolderCheck::Unsafe:
    case FolderCheck::NotAFolder:
      return Result{Status::UnsafePath, what + ": a link or a file stands in the way, not extracted"};
    case FolderCheck::CannotMake:
      host.failure.Note("make the folder", place.madeFailure().dosName, place.madeFailure().error);
      return Result{Status::WriteError, ReasonOf(host, what + ": cannot make its folder")};
    case FolderCheck::Refused: return Result{Status::WriteError, ReasonOf(host, what + ": cannot enter its folder")};
  }
  if (member.IsDirectory()) {
    switch (place.MakeFolderEntry(leaf, target)) {
      case ExtractionTarget::FolderEntry::Made:
      case ExtractionTarget::FolderEntry::Folder: return Result{};
      case ExtractionTarget::FolderEntry::Other: return Result{Status::Exists, what + ": a file or link has that name"};
      case ExtractionTarget::FolderEntry::CannotMake:
        host.failure.Note("make the folder", place.madeFailure().dosName, place.madeFailure().error);
        return Result{Status::WriteError, ReasonOf(host, what + ": cannot make the folder")};
    }
  }
  if (!options.overwrite && place.EntryExists(leaf)) return Result{Status::Exists, what + ": exists"};
  Handle h = place.CreateTargetFile(leaf);
  if (h == kNoHandle) return Result{Status::WriteError, ReasonOf(host, what + ": cannot create its file")};
  Result result;
  {
    DescriptorWriter writer(h);
    result = detail::UnpackThrough(source, member, writer, progress);
  }
  if (result && !SyncFile(host, h)) result = Result{Status::WriteError, ReasonOf(host, what + ": cannot write")};
  if (!result) {
    CloseFile(h);
    return result;  // the pending file goes with the target
  }
  const std::optional<DosDateTime> stamp =
      options.applyTime ? std::optional(member.DosDateTime()) : std::nullopt;
  const std::optional<uint8_t> attributes = options.applyAttributes ? std::optional(member.attributes) : std::nullopt;
  if (!PlaceMemberFile(place, h, stamp, attributes, options.overwrite))
    return Result{place.nameTaken() ? Status::Exists : Status::WriteError, ReasonOf(host, what + ": not placed")};
  return Result{};
}

}  // namespace

Result Archive::ExtractTo(const Member& member, const std::string& folder, const ExtractOptions& options,
                          Progress* progress) const {
  return detail::Guarded([&] {
    if (source_ == nullptr)
      return Result{Status::InvalidArgument, detail::MemberLabel(member) + ": not a member of this archive"};
    // The archive's own host record keeps the folders' listings from one
    // member to the next, so a folder filled member by member is read once,
    // not once per member; a call while another has it takes one of its own.
    std::unique_lock<std::mutex> lock(source_->hostLock, std::try_to_lock);
    if (lock.owns_lock()) return ExtractBelow(source_->host, source_.get(), member, folder, options, progress);
    Host host;
    return ExtractBelow(host, source_.get(), member, folder, options, progress);
  });
}

}  // namespace vark
