/*
 * Holds a folder open and finds or enters its entries by DOS name. A caller opens the top folder,
 * asks EntryFor for the host's spelling of a name and gives that to Enter, which hands back the
 * child as another HostFolder. Lookups start from the held descriptor; after Open, label_ serves
 * the messages only.
 */
#include "platform/host_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_names.h"
#include "platform/host_files.h"

namespace {

// Only ASCII letters change, so the bytes of UTF-8 names stay whole.
std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return text;
}

}  // namespace

HostFolder::HostFolder(HostFolder&& other) noexcept : fd_(other.fd_), label_(std::move(other.label_)) {
  // Leaves the other object without a descriptor, so its destructor does not close this one.
  other.fd_ = -1;
}

HostFolder& HostFolder::operator=(HostFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    label_ = std::move(other.label_);
    other.fd_ = -1;
  }
  return *this;
}

HostFolder::~HostFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool HostFolder::Open(const std::string& path, std::string& reason) {
  if (fd_ >= 0) ::close(fd_);
  label_ = path.empty() ? "." : path;
  fd_ = ::open(label_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) reason = HostReason("open the folder", label_);
  return fd_ >= 0;
}

// Expects dosName in upper case. An exact entry wins, then one that differs in case, else the
// lower-case form for an entry yet to be made.
std::string HostFolder::EntryFor(const std::string& dosName) const {
  if (Has(dosName)) return dosName;
  const std::string lower = LowerCase(dosName);
  std::string found;
  // A listing of our own handle's folder: a duplicate, since closedir
  // closes the descriptor it was given.
  const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing)) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || DosUpperCase(name) != dosName) continue;
      // The smallest name wins, whatever order the host lists them in: "Readme.txt" comes before
      // "readme.txt".
      if (found.empty() || name < found) found = name;
    }
    ::closedir(dir);
  } else if (listing >= 0) {
    ::close(listing);
  }
  return found.empty() ? lower : found;
}

bool HostFolder::Has(const std::string& entry) const {
  struct stat info {};
  return ::fstatat(fd_, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

HostFolder::Step HostFolder::Enter(const std::string& entry, bool create, HostFolder& child,
                                   std::string& reason) const {
  const std::string label = label_ + "/" + entry;
  // The first round may find nothing and make the folder; the second opens it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::openat(fd_, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      child = HostFolder();
      child.fd_ = fd;
      child.label_ = label;
      return Step::Entered;
    }
    // A link or a file where a folder should be.
    if (errno == ELOOP || errno == ENOTDIR) return Step::Unsafe;
    if (errno != ENOENT || !create || attempt > 0) break;
    // EEXIST is accepted, since another process may have made the entry meanwhile; the next open
    // still refuses a link or a file.
    if (::mkdirat(fd_, entry.c_str(), 0777) != 0 && errno != EEXIST) {
      reason = HostReason("make the folder", label);
      return Step::Failed;
    }
  }
  reason = HostReason("open the folder", label);
  return Step::Failed;
}
