#include "platform/own_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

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

// The host name of a new entry is lower case, as for every file created.
std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return text;
}

std::string FolderOf(const std::string& hostPath) {
  const size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

void SyncFolder(const std::string& hostPath) {
  const int fd = ::open(FolderOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems cannot flush a folder; the rename itself has been made.
  if (::fsync(fd) != 0) {
  }
  ::close(fd);
}

// Renames without ever replacing an entry that exists under `to`. The
// system call itself, since not every C library has a wrapper for it (the
// self-extractor may be linked against one that has not).
PlaceResult RenameToFreeName(const std::string& from, const std::string& to) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return PlaceResult::Done;
  if (errno == EEXIST) return PlaceResult::NameTaken;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return PlaceResult::Failed;
  // No such rename here: a hard link cannot replace an entry either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return PlaceResult::Done;
  }
  if (errno == EEXIST) return PlaceResult::NameTaken;
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return PlaceResult::NameTaken;
  return ::rename(from.c_str(), to.c_str()) == 0 ? PlaceResult::Done : PlaceResult::Failed;
}

}  // namespace

// Reading the umask means setting it for a moment: called from the main
// thread only, which alone creates files.
mode_t LessUmask(mode_t mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

Handle CreateOwnFile(std::string_view folder, OwnFile& file, std::string& dosName, std::string_view standsFor) {
  std::string hostFolder = folder.empty() ? std::string() : HostPath(folder);
  if (!hostFolder.empty() && hostFolder.back() != '/') hostFolder += '/';
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string tail = UniqueTail();
    const std::string name = std::string(kOwnFilePrefix) + tail.substr(0, 2) + "." + tail.substr(2);
    const std::string host = hostFolder + LowerCase(name);
    const FolderStamp before = StampFolderOf(host);
    const Handle h = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (h >= 0) {
      NoteHostOperation("create", host, 0);
      NoteEntryAdded(before, host);
      file.hostPath = host;
      dosName = std::string(folder) + name;
      return h;
    }
    if (errno != EEXIST || attempt + 1 == kCreateAttempts) {
      NoteHostOperation("create", standsFor.empty() ? host : HostPath(standsFor), errno);
      return kNoHandle;
    }
  }
  return kNoHandle;
}

Handle OpenOwnFile(const OwnFile& file) {
  if (!file.Exists()) return kNoHandle;
  const Handle h = ::open(file.hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  NoteHostOperation("open", file.hostPath, h < 0 ? errno : 0);
  return h < 0 ? kNoHandle : h;
}

bool SyncFile(Handle h) {
  if (h >= 0 && ::fsync(h) == 0) return true;
  NoteHostOperation("flush", {}, h >= 0 ? errno : EBADF);
  return false;
}

PlaceResult PlaceOwnFile(OwnFile& file, std::string_view target, Placement placement, FileRights rights) {
  const std::string to = HostPath(target);
  struct stat old {};
  const mode_t mode = rights == FileRights::Program ? LessUmask(0777)
                      : placement == Placement::Replace && ::stat(to.c_str(), &old) == 0 ? (old.st_mode & 07777)
                                                                                          : LessUmask(0666);
  if (::chmod(file.hostPath.c_str(), mode) != 0) {
    // The file stays private; it is complete all the same.
  }
  const FolderStamp beforeFrom = StampFolderOf(file.hostPath);
  const FolderStamp beforeTo = StampFolderOf(to);
  const PlaceResult result = placement == Placement::NewName
                                 ? RenameToFreeName(file.hostPath, to)
                                 : (::rename(file.hostPath.c_str(), to.c_str()) == 0 ? PlaceResult::Done
                                                                                      : PlaceResult::Failed);
  if (result == PlaceResult::Failed) NoteHostOperation("rename", file.hostPath + " to " + to, errno);
  if (result != PlaceResult::Done) return result;
  NoteEntryRenamed(beforeFrom, file.hostPath, beforeTo, to);
  file.hostPath.clear();
  SyncFolder(to);
  return PlaceResult::Done;
}

void RemoveOwnFile(OwnFile& file) {
  if (file.Exists()) {
    const FolderStamp before = StampFolderOf(file.hostPath);
    if (::unlink(file.hostPath.c_str()) == 0) NoteEntryRemoved(before, file.hostPath);
  }
  file.hostPath.clear();
}
