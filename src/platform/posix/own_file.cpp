/*
 * Creates temporary files in a given folder, and later renames them to their final names or
 * removes them. CreateOwnFile returns a handle to the caller and fills an OwnFile record with a
 * folder handle, a second descriptor, the entry's name and the file's identity. Opening and
 * placing compare that identity with what the name holds at the time, since the name alone does
 * not prove it is the same file. NewFileAt runs the whole sequence for one path: Create, writing
 * by its user, then Place, with the destructor removing what was not placed.
 */
#include "platform/own_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/file_services.h"
#include "platform/host_name_cache.h"

namespace {

constexpr int kCreateAttempts = 200;
constexpr char kNameLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Five characters that another run, started at the same moment, will not
// pick: from the system's random source, or else from the clock and pid.
std::string UniqueTail(int attempt) {
  unsigned char bytes[5] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // With attempt + 1 the first round adds something too, and retries within one clock reading
    // still get different values.
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 12) ^
                        (static_cast<unsigned long>(attempt + 1) * 2654435761u);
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

}  // namespace

// The tail is split two and three: K7QZ4 gives the prefix, then K7.QZ4.
std::string NewOwnFileName(int attempt) {
  const std::string tail = UniqueTail(attempt);
  return std::string(kOwnFilePrefix) + tail.substr(0, 2) + "." + tail.substr(2);
}

namespace {

// False also when the entry cannot be looked at, so a vanished name counts as not holding the
// file.
bool NameHolds(const FolderHandle& folder, const std::string& name, const FileIdentity& identity) {
  struct stat info {};
  return StatEntry(folder, name, info) && FileIdentity::Of(info) == identity;
}

// Lets go of the handles and empties the record, but leaves the entry on disk. Whoever wants the
// file removed must do that first, while folder, name and identity are still there.
void Forget(OwnFile& file) {
  if (file.descriptor != kNoHandle) ::close(file.descriptor);
  file.descriptor = kNoHandle;
  file.folder.Close();
  file.name.clear();
  file.identity = FileIdentity{};
}

}  // namespace

namespace {

// The process's umask as the kernel shows it, without changing it: setting
// it for a moment to read it would let a file another thread creates
// meanwhile (the library's caller may have any number) take no umask at all.
bool ShownUmask(mode_t& mask) {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  // One read is enough: the field stands near the top of the status text.
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return false;
  const std::string_view status(text, static_cast<size_t>(got));
  // The leading newline ties the match to the start of a line.
  constexpr std::string_view kField = "\nUmask:";
  size_t at = status.find(kField);
  if (at == std::string_view::npos) return false;
  at += kField.size();
  while (at < status.size() && (status[at] == '\t' || status[at] == ' ')) ++at;
  mode_t value = 0;
  size_t digits = 0;
  // The digits are octal: 0022 runs through 0, 0, 2 and 2 * 8 + 2 = 18, which is 022.
  for (; at < status.size() && status[at] >= '0' && status[at] <= '7'; ++at, ++digits)
    value = static_cast<mode_t>(value * 8 + static_cast<mode_t>(status[at] - '0'));
  mask = value & 0777;
  return digits > 0;
}

}  // namespace

// Applies the umask by hand, because fchmod, unlike creating a file, does not. With a umask of
// 022, 0666 gives 0644 and 0777 gives 0755.
mode_t LessUmask(mode_t mode) {
  mode_t mask = 0;
  if (!ShownUmask(mask)) {
    // A kernel that does not show it (before 4.7): read by setting it.
    mask = ::umask(0);
    ::umask(mask);
  }
  return mode & ~mask;
}

// The returned handle belongs to the caller, who closes it; the record's descriptor is a separate
// duplicate. An earlier file in the record is only forgotten, not deleted, which is why
// NewFileAt::Create calls RemoveOwnFile first.
Handle CreateOwnFile(Host& host, const FolderHandle& folder, const std::string& hostFolder, OwnFile& file,
                     std::string& ownName, const std::string& standsFor) {
  Forget(file);
  const std::string shownFolder = hostFolder == "." ? std::string() : hostFolder;
  // The record's own handles come first: a file the record could not reach
  // again would be left behind by the cleanup.
  FolderHandle held = folder.Duplicate();
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string name = NewOwnFileName(attempt);
    const std::string entry = DosLowerCase(name);
    const std::string own = InHostFolder(shownFolder, entry);
    // Stamped before the open, because creating the entry changes the folder and the name cache is
    // told the state before that.
    const FolderStamp before = StampFolder(folder);
    const Handle h = held.IsOpen() ? ::openat(held.fd(), entry.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)
                                   : kNoHandle;
    const int descriptor = h >= 0 ? ::fcntl(h, F_DUPFD_CLOEXEC, 0) : -1;
    if (h >= 0 && descriptor < 0) {
      // Removing and closing may overwrite errno, which the code below still reads to choose
      // between a retry and a report.
      const int error = errno;
      ::unlinkat(held.fd(), entry.c_str(), 0);
      ::close(h);
      errno = error;
    }
    if (descriptor >= 0) {
      host.failure.Clear();
      host.names.AddedIn(before, folder, entry);
      file.folder = std::move(held);
      file.hostFolder = shownFolder;
      file.name = entry;
      // Taken from the open handle, not by name, so it describes the file just created whatever
      // the name holds later.
      file.identity = IdentityOf(h);
      file.descriptor = descriptor;
      ownName = name;
      return h;
    }
    if (!held.IsOpen()) errno = held.error();
    // Only a taken name leads to another try. The last try reports its error as well, so running
    // out of attempts does not end silently.
    if (errno != EEXIST || attempt + 1 == kCreateAttempts) {
      host.failure.Note("create", standsFor.empty() ? own : standsFor, errno);
      return kNoHandle;
    }
  }
  return kNoHandle;
}

Handle OpenOwnFile(Host& host, const OwnFile& file) {
  if (!file.Exists() || !NameHolds(file.folder, file.name, file.identity)) return kNoHandle;
  // A duplicate shares its file position with the record's descriptor and the handle CreateOwnFile
  // returned. The seek to the start below therefore moves all of them.
  const Handle h = ::fcntl(file.descriptor, F_DUPFD_CLOEXEC, 0);
  host.failure.Note("open", file.HostPath(), h < 0 ? errno : 0);
  if (h >= 0) ::lseek(h, 0, SEEK_SET);
  return h < 0 ? kNoHandle : h;
}

bool IsOwnFile(const OwnFile& file, const FileIdentity& identity) { return file.Exists() && file.identity == identity; }

bool SyncFile(Host& host, Handle h) {
  if (h >= 0 && ::fsync(h) == 0) return true;
  host.failure.Note("flush", {}, h >= 0 ? errno : EBADF);
  return false;
}

// On NameTaken the record and the temporary file are left as they were, so the caller can try
// another name or call RemoveOwnFile. Done empties the record.
PlaceResult PlaceOwnFile(Host& host, OwnFile& file, const EntryPlace& target, Placement placement, FileRights rights) {
  struct stat old {};
  // The file was created with 0600, so its final rights are chosen here: a program gets 0777 less
  // the umask, a replaced regular file passes on its own bits, and anything else gets 0666 less
  // the umask.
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
    host.failure.Refuse("rename", shown, "another user put an entry of their own under the temporary name");
    return PlaceResult::Failed;
  }
  // Both stamps must precede the rename, which changes the folders.
  const FolderStamp beforeFrom = StampFolder(file.folder);
  const FolderStamp beforeTo = StampFolder(target.folder);
  const PlaceResult result =
      placement == Placement::NewName
          ? (RenameToFreeName(file.folder, file.name, target.folder, target.name)
                 ? PlaceResult::Done
                 : errno == EEXIST ? PlaceResult::NameTaken : PlaceResult::Failed)
          : (::renameat(file.folder.fd(), file.name.c_str(), target.folder.fd(), target.name.c_str()) == 0
                 ? PlaceResult::Done
                 : PlaceResult::Failed);
  if (result == PlaceResult::Failed) host.failure.Note("rename", shown, errno);
  if (result != PlaceResult::Done) return result;
  // Device and inode together tell whether both handles mean one folder. If either stamp is
  // unknown, the change is recorded as a removal and an addition.
  const bool oneFolder = beforeFrom.known && beforeTo.known && beforeFrom.device == beforeTo.device &&
                         beforeFrom.inode == beforeTo.inode;
  if (oneFolder) {
    host.names.RenamedIn(beforeFrom, target.folder, file.name, target.name);
  } else {
    host.names.RemovedIn(beforeFrom, file.folder, file.name);
    host.names.AddedIn(beforeTo, target.folder, target.name);
  }
  // The name was swapped between the check and the rename: what took the
  // target's name is not the file this run wrote.
  if (!NameHolds(target.folder, target.name, file.identity)) {
    host.failure.Refuse("rename", shown, "another user swapped the temporary name while it was renamed");
    // Only the record is dropped; the entry now under the target's name is a different file and
    // stays.
    Forget(file);
    return PlaceResult::Failed;
  }
  SyncFolder(target.folder);
  Forget(file);
  return PlaceResult::Done;
}

void RemoveOwnFile(Host& host, OwnFile& file) {
  if (file.Exists()) RemoveEntryIfSame(host.names, file.folder, file.name, file.identity);
  Forget(file);
}

NewFileAt::~NewFileAt() {
  CloseFile(h_);
  RemoveOwnFile(host_, file_);
}

bool NewFileAt::Create(const std::string& hostPath, std::string& reason) {
  CloseFile(h_);
  RemoveOwnFile(host_, file_);
  struct stat old {};
  // A path that cannot be resolved and a folder of that name are both turned down before a
  // temporary file is made.
  if (!PlaceOfHostPath(hostPath, target_)) {
    host_.failure.Note("create", hostPath, target_.error);
  } else if (StatEntry(target_.folder, target_.name, old) && S_ISDIR(old.st_mode)) {
    host_.failure.Note("create", hostPath, EISDIR);
  } else {
    std::string ownName;
    h_ = CreateOwnFile(host_, target_.folder, target_.HostFolder(), file_, ownName, hostPath);
  }
  if (h_ == kNoHandle) reason = host_.failure.Take();
  return h_ != kNoHandle;
}

// Sync and close come before the rename, so a late write error leaves the old file in place. After
// a failure the temporary file is removed and Create has to be called again.
bool NewFileAt::Place(std::string& reason) {
  bool ok = h_ != kNoHandle && SyncFile(host_, h_);
  // The close happens even after a failed sync, but its error is noted only if the sync went well,
  // so the first cause is kept.
  if (h_ != kNoHandle && ::close(h_) != 0 && ok) {
    ok = false;
    host_.failure.Note("write", target_.hostPath, errno);
  }
  h_ = kNoHandle;
  if (ok && PlaceOwnFile(host_, file_, target_, Placement::Replace) == PlaceResult::Done) return true;
  reason = host_.failure.Take();
  // Without a handle nothing was noted above, so the caller gets a general reason.
  if (reason.empty()) reason = "cannot write " + target_.hostPath;
  RemoveOwnFile(host_, file_);
  return false;
}
