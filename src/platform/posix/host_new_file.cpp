/*
 * Writes a file under a random temporary name in the target's own folder and gives it the final
 * name once it is complete, so that name shows no half-written contents. Create opens the folder
 * and hands over to CreateIn, which keeps its own descriptor of it; Begin then makes the temporary
 * file. Place must come after a successful create: it sets permissions and time, syncs, closes and
 * renames, in that order. Abandon drops a file that was not placed, from a failed Place, a new
 * CreateIn or the destructor.
 */
#include "platform/host_new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/host_files.h"

namespace {

constexpr int kCreateAttempts = 100;

// Six characters a DOS name may hold, taken at random.
std::string RandomTail() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's randomness the clock will do: the name is only
    // ever created exclusively.
    auto t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (uint8_t& b : bytes) {
      b = static_cast<uint8_t>(t);
      t = t * 6364136223846793005u + 1442695040888963407u;
      b = static_cast<uint8_t>(b ^ (t >> 33));
    }
  }
  std::string tail;
  // The closing null is not counted, so the divisor is 36: a byte of 200 gives 200 % 36 = 20, the
  // letter u.
  for (uint8_t b : bytes) tail += kLetters[b % (sizeof kLetters - 1)];
  return tail;
}

}  // namespace

HostNewFile::~HostNewFile() {
  Abandon();
  if (folder_ >= 0) ::close(folder_);
}

bool HostNewFile::Create(const std::string& path, std::string& reason) {
  const size_t cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    reason = HostReason("open the folder of", path);
    return false;
  }
  const bool ok = CreateIn(fd, cut == std::string::npos ? path : path.substr(cut + 1), path, reason);
  ::close(fd);
  return ok;
}

bool HostNewFile::CreateIn(int folderFd, const std::string& name, const std::string& label, std::string& reason) {
  // An earlier temporary file has to go while folder_ still refers to the folder it lies in.
  Abandon();
  if (folder_ >= 0) ::close(folder_);
  folder_ = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  name_ = name;
  if (folder_ < 0 || name_.empty() || name_ == "." || name_ == ".." || name_.find('/') != std::string::npos) {
    // A rejected name has no system error of its own, so EINVAL stands in for one.
    errno = folder_ < 0 ? errno : EINVAL;
    reason = HostReason("create", label);
    return false;
  }
  return Begin(label, reason);
}

bool HostNewFile::Begin(const std::string& label, std::string& reason) {
  label_ = label;
  struct stat old {};
  replaces_ = false;
  // A symbolic link is looked at itself, not followed; it is no regular file and lends the new one
  // no permissions.
  if (::fstatat(folder_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(old.st_mode)) {
      reason = "cannot create " + label + ": a folder has that name";
      return false;
    }
    replaces_ = S_ISREG(old.st_mode);
    replacedMode_ = old.st_mode & 0777;
  }
  // A replaced file's contents may be private: its successor stays private
  // until it takes the file's permissions.
  const mode_t mode = replaces_ ? 0600 : 0666;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string temp = "~vark~" + RandomTail();
    fd_ = ::openat(folder_, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd_ >= 0) {
      temp_ = temp;
      return true;
    }
    // Only a taken name is worth another draw.
    if (errno != EEXIST) break;
  }
  reason = HostReason("create a temporary file beside", label);
  return false;
}

bool HostNewFile::Place(std::string& reason, bool replace) {
  nameTaken_ = false;
  if (fd_ < 0) {
    reason = "cannot write " + label_ + ": no file was created";
    return false;
  }
  struct stat now {};
  bool ok = ::fstat(fd_, &now) == 0;
  if (ok) {
    // A new file was made with 0666 less the umask, so its own bits are kept. A replaced file's
    // 0644 is taken over, and with readOnly_ becomes 0444.
    mode_t mode = replaces_ ? replacedMode_ : (now.st_mode & 0777);
    if (readOnly_) mode &= ~static_cast<mode_t>(0222);
    ok = (mode == (now.st_mode & 07777) || ::fchmod(fd_, mode) == 0);
  }
  if (ok && modified_ != static_cast<std::time_t>(-1)) {
    const struct timespec times[2] = {{modified_, 0}, {modified_, 0}};
    ok = ::futimens(fd_, times) == 0;
  }
  if (ok) ok = ::fsync(fd_) == 0;
  if (!ok) reason = HostReason("write", label_);
  const int fd = fd_;
  // Cleared before the close, so that Abandon cannot close the same number a second time.
  fd_ = -1;
  if (::close(fd) != 0 && ok) {
    ok = false;
    reason = HostReason("write", label_);
  }
  if (ok && !(replace ? ::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) == 0 : RenameToFreeName())) {
    ok = false;
    // errno is still that of the rename here, so nothing that could change it may come between.
    nameTaken_ = errno == EEXIST;
    reason = nameTaken_ ? "cannot create " + label_ + ": it exists" : HostReason("rename a temporary file to", label_);
  }
  if (!ok) {
    Abandon();
    return false;
  }
  // The temporary name is gone after the rename; a later Abandon must not try to unlink it.
  temp_.clear();
  ::fsync(folder_);  // the rename itself reaches the disk; a folder that cannot be synced changes nothing
  return true;
}

bool HostNewFile::RenameToFreeName() {
  if (::renameat2(folder_, temp_.c_str(), folder_, name_.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that rename: a second link, which cannot replace
  // anything, then the temporary name goes.
  if (::linkat(folder_, temp_.c_str(), folder_, name_.c_str(), 0) != 0) return false;
  ::unlinkat(folder_, temp_.c_str(), 0);
  return true;
}

// May be called repeatedly, as it clears what it closes or removes. folder_ stays open, for
// CreateIn and the destructor to close.
void HostNewFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty() && folder_ >= 0) ::unlinkat(folder_, temp_.c_str(), 0);
  temp_.clear();
}
