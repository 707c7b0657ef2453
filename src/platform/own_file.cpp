#include "platform/own_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/dos_names.h"
#include "platform/file_services.h"
#include "platform/host_name_cache.h"

namespace {

constexpr int kCreateAttempts = 200;
constexpr char kNameLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Five characters that another run, started at the same moment, will not
// pick: from the system's random source, or else from the clock and pid.
std::string UniqueTail() {
  unsigned char bytes[5] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    static unsigned counter = 0;
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 12) ^
                        (++counter * 2654435761u);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ul + 1442695040888963407ul;
      b ^= static_cast<unsigned char>(mix >> 33);
    }
  }
  std::string tail;
  for (unsigned char b : bytes) tail += kNameLetters[b % (sizeof kNameLetters - 1)];
  return tail;  // "XY" + "ABC": the rest of the name part, then the extension
}

bool NameHolds(const FolderHandle& folder, const std::string& name, const FileIdentity& identity) {
  struct stat info {};
  return StatEntry(folder, name, info) && FileIdentity::Of(info) == identity;
}

// Renames without ever replacing an entry that exists under `to`. The
// system call itself, since not every C library has a wrapper for it (the
// self-extractor may be linked against one that has not).
PlaceResult RenameToFreeName(const OwnFile& file, const EntryPlace& to) {
  const int from = file.folder.fd();
  if (::syscall(SYS_renameat2, from, file.name.c_str(), to.folder.fd(), to.name.c_str(), RENAME_NOREPLACE) == 0)
    return PlaceResult::Done;
  if (errno == EEXIST) return PlaceResult::NameTaken;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return PlaceResult::Failed;
  // No such rename here: a hard link cannot replace an entry either.
  if (::linkat(from, file.name.c_str(), to.folder.fd(), to.name.c_str(), 0) == 0) {
    ::unlinkat(from, file.name.c_str(), 0);
    return PlaceResult::Done;
  }
  if (errno == EEXIST) return PlaceResult::NameTaken;
  struct stat info {};
  if (StatEntry(to.folder, to.name, info)) return PlaceResult::NameTaken;
  return ::renameat(from, file.name.c_str(), to.folder.fd(), to.name.c_str()) == 0 ? PlaceResult::Done
                                                                                   : PlaceResult::Failed;
}

void Forget(OwnFile& file) {
  if (file.descriptor != kNoHandle) ::close(file.descriptor);
  file.descriptor = kNoHandle;
  file.folder.Close();
  file.name.clear();
  file.identity = FileIdentity{};
}

}  // namespace

// Reading the umask means setting it for a moment: called from the main
// thread only, which alone creates files.
mode_t LessUmask(mode_t mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

Handle CreateOwnFile(const FolderHandle& folder, const std::string& hostFolder, OwnFile& file, std::string& ownName,
                     const std::string& standsFor) {
  Forget(file);
  const std::string shownFolder = hostFolder == "." ? std::string() : hostFolder;
  // The record's own handles come first: a file the record could not reach
  // again would be left behind by the cleanup.
  FolderHandle held = folder.Duplicate();
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string tail = UniqueTail();
    const std::string name = std::string(kOwnFilePrefix) + tail.substr(0, 2) + "." + tail.substr(2);
    const std::string host = DosLowerCase(name);
    const std::string own = InHostFolder(shownFolder, host);
    const FolderStamp before = StampFolder(folder);
    const Handle h = held.IsOpen() ? ::openat(held.fd(), host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)
                                   : kNoHandle;
    const int descriptor = h >= 0 ? ::fcntl(h, F_DUPFD_CLOEXEC, 0) : -1;
    if (h >= 0 && descriptor < 0) {
      const int error = errno;
      ::unlinkat(held.fd(), host.c_str(), 0);
      ::close(h);
      errno = error;
    }
    if (descriptor >= 0) {
      NoteHostOperation("create", own, 0);
      NoteEntryAddedIn(before, folder, host);
      file.folder = std::move(held);
      file.hostFolder = shownFolder;
      file.name = host;
      file.identity = IdentityOf(h);
      file.descriptor = descriptor;
      ownName = name;
      return h;
    }
    if (!held.IsOpen()) errno = held.error();
    if (errno != EEXIST || attempt + 1 == kCreateAttempts) {
      NoteHostOperation("create", standsFor.empty() ? own : standsFor, errno);
      return kNoHandle;
    }
  }
  return kNoHandle;
}

Handle OpenOwnFile(const OwnFile& file) {
  if (!file.Exists() || !NameHolds(file.folder, file.name, file.identity)) return kNoHandle;
  const Handle h = ::fcntl(file.descriptor, F_DUPFD_CLOEXEC, 0);
  NoteHostOperation("open", file.HostPath(), h < 0 ? errno : 0);
  if (h >= 0) ::lseek(h, 0, SEEK_SET);
  return h < 0 ? kNoHandle : h;
}

bool IsOwnFile(const OwnFile& file, const FileIdentity& identity) { return file.Exists() && file.identity == identity; }

bool SyncFile(Handle h) {
  if (h >= 0 && ::fsync(h) == 0) return true;
  NoteHostOperation("flush", {}, h >= 0 ? errno : EBADF);
  return false;
}

PlaceResult PlaceOwnFile(OwnFile& file, const EntryPlace& target, Placement placement, FileRights rights) {
  struct stat old {};
  const mode_t mode = rights == FileRights::Program ? LessUmask(0777)
                      : placement == Placement::Replace && StatEntry(target.folder, target.name, old) &&
                              S_ISREG(old.st_mode)
                          ? (old.st_mode & 0777)
                          : LessUmask(0666);
  if (::fchmod(file.descriptor, mode) != 0) {
    // The file stays private; it is complete all the same.
  }
  const std::string shown = file.HostPath() + " to " + target.hostPath;
  if (!NameHolds(file.folder, file.name, file.identity)) {
    NoteHostRefusal("rename", shown, "another user put an entry of their own under the temporary name");
    return PlaceResult::Failed;
  }
  const FolderStamp beforeFrom = StampFolder(file.folder);
  const FolderStamp beforeTo = StampFolder(target.folder);
  const PlaceResult result =
      placement == Placement::NewName
          ? RenameToFreeName(file, target)
          : (::renameat(file.folder.fd(), file.name.c_str(), target.folder.fd(), target.name.c_str()) == 0
                 ? PlaceResult::Done
                 : PlaceResult::Failed);
  if (result == PlaceResult::Failed) NoteHostOperation("rename", shown, errno);
  if (result != PlaceResult::Done) return result;
  const bool oneFolder = beforeFrom.known && beforeTo.known && beforeFrom.device == beforeTo.device &&
                         beforeFrom.inode == beforeTo.inode;
  if (oneFolder) {
    NoteEntryRenamedIn(beforeFrom, target.folder, file.name, target.name);
  } else {
    NoteEntryRemovedIn(beforeFrom, file.folder, file.name);
    NoteEntryAddedIn(beforeTo, target.folder, target.name);
  }
  // The name was swapped between the check and the rename: what took the
  // target's name is not the file this run wrote.
  if (!NameHolds(target.folder, target.name, file.identity)) {
    NoteHostRefusal("rename", shown, "another user swapped the temporary name while it was renamed");
    Forget(file);
    return PlaceResult::Failed;
  }
  SyncFolder(target.folder);
  Forget(file);
  return PlaceResult::Done;
}

void RemoveOwnFile(OwnFile& file) {
  if (file.Exists()) RemoveEntryIfSame(file.folder, file.name, file.identity);
  Forget(file);
}
