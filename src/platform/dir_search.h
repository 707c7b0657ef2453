// The directory search: first and next entry of a DOS pattern with an
// attribute filter. Entries come sorted by DOS name; only names that are
// valid DOS 8.3 names are shown.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"

// Which entries a search that cannot show them names in a warning line on
// standard error: none, all, or only those that would be directories (for
// a second search of a folder whose files were already searched).
enum class Unshown { Quiet, Warn, WarnDirectories };

// Why the last First found nothing in a folder it could not read: a folder
// that is missing or that the host refuses, or a host out of handles or of
// memory, in which case every later search would fail as well.
enum class SearchFailure { None, Missing, Refused, OutOfHandles, OutOfMemory };

class DirSearch {
 public:
  // Starts a search; false when nothing matches, and when the folder cannot
  // be read (failure() says why; the host's reason is kept as the last host
  // operation, and in failureReason()).
  bool First(std::string_view pattern, uint8_t attributeFilter, DirEntry& entry,
             Unshown unshown = Unshown::Quiet);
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
