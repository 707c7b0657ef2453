// The directory search: first and next entry of a DOS pattern with an
// attribute filter. Entries come sorted by DOS name; only names that are
// valid DOS 8.3 names are shown.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"
#include "platform/folder_handle.h"

// An entry a search met but cannot show: a long name, a second host name of
// one DOS name, a file of 4 GiB or more, a link to a folder, a dangling
// link, a device, FIFO or socket.
struct UnshownEntry {
  std::string shownName;  // as a warning names it: host folder and host name ("sub/pipe")
  std::string hostPath;   // where it is on the host
  std::string upperName;  // the host name upper-cased ("a" to "z" only)
  std::string reason;     // why it is not shown ("not a DOS 8.3 name", "FIFO", ...)
  bool folder = false;     // a folder or a link to one
  bool enterable = false;  // a folder itself, not a link: a walk could enter it
  // The search's name pattern matches the whole host name by the DOS rules,
  // its fields as long as they are ("BIG.DAT" does not match "big.dat.gz").
  bool matchesPattern = true;
};

// Told of every entry a search cannot show (and a search for files only of
// no folder); the walk decides what to say about it.
class UnshownEntries {
 public:
  virtual void Met(const UnshownEntry& entry) = 0;

 protected:
  ~UnshownEntries() = default;
};

// Why the last First found nothing in a folder it could not read: a folder
// that is missing or that the host refuses, or a host out of handles or of
// memory, in which case every later search would fail as well.
enum class SearchFailure { None, Missing, Refused, OutOfHandles, OutOfMemory };

class DirSearch {
 public:
  // Starts a search; false when nothing matches, and when the folder cannot
  // be read (failure() says why; the host's reason is kept as the last host
  // operation, and in failureReason()). Entries it cannot show go to
  // unshown, when given.
  bool First(std::string_view pattern, uint8_t attributeFilter, DirEntry& entry,
             UnshownEntries* unshown = nullptr);
  // The same in a folder held by handle, for the name pattern alone;
  // `shownFolder` is its host path as warnings name it.
  bool First(const FolderHandle& folder, const std::string& shownFolder, std::string_view namePattern,
             uint8_t attributeFilter, DirEntry& entry, UnshownEntries* unshown = nullptr);
  bool Next(DirEntry& entry);
  SearchFailure failure() const { return failure_; }
  const std::string& failureReason() const { return failureReason_; }

 private:
  std::vector<DirEntry> entries_;
  size_t next_ = 0;
  SearchFailure failure_ = SearchFailure::None;
  std::string failureReason_;
};

// DOS 8.3 name matching: fields of 8 and 3, "*" ends a field, "?" any one
// character or nothing at a field's end.
bool DosNameMatches(std::string_view name, std::string_view pattern);
// The same rules on a name that is no 8.3 name: both fields as long as the
// longer of name and pattern, so nothing is cut away.
bool DosNameMatchesWhole(std::string_view name, std::string_view pattern);

// Every regular file at any depth below the host folder, and every link to
// one; links to folders are not followed, so nothing is met twice. visit
// gets the path below the folder in DOS form ("SUB\F.H", upper-cased "a"
// to "z" only) and the length of its folder part. A folder that cannot be
// read is passed over.
void ForEachHostFileBelow(const std::string& hostFolder,
                          const std::function<void(const std::string& below, size_t folderLength)>& visit);
