#include "platform/extraction_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "platform/file_services.h"
#include "platform/host_name_cache.h"
#include "platform/own_file.h"

namespace {

// One member is written at a time. Plain storage: AbandonTargetFile runs on
// the way out of the program.
struct PendingTarget {
  std::string temporary;  // host path; empty when nothing is pending
  std::string target;     // host path of the name it is to take
};
PendingTarget pending;

// "~VARK~", two characters, a dot and three more: an 8.3 name, drawn afresh
// until one is free; the exclusive create makes it this run's own. In lower
// case on the host, as every name the program creates.
std::string TemporaryName() {
  static std::mt19937 random(static_cast<uint32_t>(::getpid()) * 2654435761u ^ std::random_device{}());
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const uint32_t value = static_cast<uint32_t>(random());
  std::string name = "~vark~";
  for (int i = 0; i < 5; ++i) {
    if (i == 2) name += '.';
    name += kDigits[(value >> (i * 6)) % 36];
  }
  return name;
}

}  // namespace

bool EntryExists(std::string_view name) {
  struct stat info {};
  return ::lstat(HostPath(name).c_str(), &info) == 0;
}

Handle CreateTargetFile(std::string_view target) {
  AbandonTargetFile();
  NoteHostOperation("", "", 0);
  const std::string host = HostPath(target);
  if (host.empty() || host.back() == '/') {
    NoteHostOperation("create", host, EISDIR);
    return kNoHandle;
  }
  const size_t slash = host.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
  struct stat existing {};
  const bool replaces = ::lstat(host.c_str(), &existing) == 0;
  if (replaces && S_ISDIR(existing.st_mode)) {
    NoteHostOperation("create", host, EISDIR);
    return kNoHandle;
  }

  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = folder + TemporaryName();
    const FolderStamp before = StampFolderOf(temporary);
    // Private while it is written: the file it replaces may be readable by
    // its owner alone.
    Handle h = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (h < 0) {
      if (errno == EEXIST) continue;
      // Named by the target: the temporary name means nothing to the user.
      NoteHostOperation("create", host, errno);
      return kNoHandle;
    }
    // A replaced file keeps its permissions, as it did when it was
    // overwritten in place; a link's target is none of ours. The mode is
    // given before any byte is written.
    ::fchmod(h, replaces && S_ISREG(existing.st_mode) ? existing.st_mode & 07777 : LessUmask(0666));
    NoteEntryAdded(before, temporary);
    pending.temporary = std::move(temporary);
    pending.target = host;
    return h;
  }
  NoteHostOperation("create", host, EEXIST);
  return kNoHandle;
}

bool CommitTargetFile(Handle& h) {
  CloseFile(h);
  if (pending.temporary.empty()) return false;
  const FolderStamp before = StampFolderOf(pending.target);
  if (::rename(pending.temporary.c_str(), pending.target.c_str()) != 0) {
    NoteHostOperation("rename to", pending.target, errno);
    AbandonTargetFile();
    return false;
  }
  NoteEntryRenamed(before, pending.temporary, before, pending.target);  // one folder
  pending = PendingTarget{};
  return true;
}

void AbandonTargetFile() {
  if (pending.temporary.empty()) return;
  const FolderStamp before = StampFolderOf(pending.temporary);
  if (::unlink(pending.temporary.c_str()) == 0) NoteEntryRemoved(before, pending.temporary);
  pending = PendingTarget{};
}
