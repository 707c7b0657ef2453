// A folder reached through handles only, for extracting below it: every
// step down opens the next folder relative to the one before with
// O_NOFOLLOW, so no symbolic link on the way is ever followed and no path
// string is resolved twice, whatever another user renames meanwhile.
#pragma once
#include <string>

class HostFolder {
 public:
  HostFolder() = default;
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;
  HostFolder(HostFolder&& other) noexcept;
  HostFolder& operator=(HostFolder&& other) noexcept;
  ~HostFolder();

  // The folder at a host path, the one asked for: links in that path are
  // the caller's choice and are followed.
  bool Open(const std::string& path, std::string& reason);

  // The entry a DOS name (upper case, no case on the host) stands for in
  // this folder, as the archiver looks names up: the name itself if it
  // exists, else the first entry in byte order whose upper-cased name
  // equals it, else the lower-case name a new entry gets.
  std::string EntryFor(const std::string& dosName) const;

  // Whether the entry exists, as anything (a dangling link included).
  bool Has(const std::string& entry) const;

  enum class Step { Entered, Unsafe, Failed };
  // Enters the sub-folder `entry`, making it (0777 less the umask) when it
  // is missing and `create` is set. Unsafe when the entry is a symbolic
  // link or no folder; Failed (with reason) when the system refuses.
  Step Enter(const std::string& entry, bool create, HostFolder& child, std::string& reason) const;

  int fd() const { return fd_; }
  // The host path this folder was reached by, for messages.
  const std::string& label() const { return label_; }

 private:
  int fd_ = -1;
  std::string label_;
};
