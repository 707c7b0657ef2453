// Extracting a member below a folder, as the archiver's x and e do: the
// archiver's rule for stored paths, folders entered through handles, the
// file placed only when complete and good, with the member's time and
// read-only attribute.
#include <string>
#include <vector>

#include "api/archive_source.h"
#include "api/codec_runs.h"
#include "archive/safe_target.h"
#include "platform/dos_time.h"
#include "platform/dos_types.h"
#include "platform/host_files.h"
#include "platform/host_folder.h"
#include "platform/host_new_file.h"
#include "vark/vark.h"

namespace vark {

namespace {

// The components of a target the safe rule gave, empty ones dropped.
std::vector<std::string> Components(const std::string& target) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('\\', start);
    if (end == std::string::npos) end = target.size();
    if (end > start) parts.push_back(target.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

Result Archive::ExtractTo(const Member& member, const std::string& folder, const ExtractOptions& options,
                          Progress* progress) const {
  return detail::Guarded([&] {
    const std::string what = detail::MemberLabel(member);
    if (source_ == nullptr) return Result{Status::InvalidArgument, what + ": not a member of this archive"};
    std::string target;
    if (!SafeMemberTarget(member.path, member.name, options.usePaths, target))
      return Result{Status::UnsafePath, what + ": unsafe path, not extracted"};
    const std::vector<std::string> parts = Components(target);
    std::string reason;
    HostFolder at;
    if (!at.Open(folder, reason)) return Result{Status::NotFound, reason};
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      HostFolder next;
      switch (at.Enter(at.EntryFor(parts[i]), true, next, reason)) {
        case HostFolder::Step::Entered: break;
        case HostFolder::Step::Unsafe:
          return Result{Status::UnsafePath, what + ": a link or a file stands in the way, not extracted"};
        case HostFolder::Step::Failed: return Result{Status::WriteError, reason};
      }
      at = std::move(next);
    }
    const std::string entry = at.EntryFor(parts.back());
    const std::string label = at.label() + "/" + entry;
    if (member.IsDirectory()) {
      HostFolder made;
      switch (at.Enter(entry, true, made, reason)) {
        case HostFolder::Step::Entered: return Result{};
        case HostFolder::Step::Unsafe: return Result{Status::Exists, label + ": a file or link has that name"};
        case HostFolder::Step::Failed: return Result{Status::WriteError, reason};
      }
    }
    if (!options.overwrite && at.Has(entry))
      return Result{Status::Exists, label + ": exists"};
    HostNewFile file;
    if (!file.CreateIn(at.fd(), entry, label, reason)) return Result{Status::WriteError, reason};
    DescriptorWriter writer(file.fd());
    Result result = detail::UnpackThrough(source_.get(), member, writer, progress);
    if (!result) return result;
    if (options.applyAttributes && (member.attributes & kAttrReadOnly) != 0) file.MakeReadOnly();
    if (options.applyTime) {
      const std::time_t t = HostTimeFromDos(member.DosDateTime());
      if (t != static_cast<std::time_t>(-1)) file.SetModificationTime(t);
    }
    if (!file.Place(reason, options.overwrite))
      return Result{file.nameTaken() ? Status::Exists : Status::WriteError, reason};
    return Result{};
  });
}

}  // namespace vark
