// The directory search: first and next entry of a DOS pattern with an
// attribute filter. Entries come sorted by DOS name; only names that are
// valid DOS 8.3 names are shown.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"
#include "platform/folder_handle.h"

// Which entries a search that cannot show them names in a warning line on
// standard error: none, all, or only those that would be directories (for
// a second search of a folder whose files were already searched).
enum class Unshown { Quiet, Warn, WarnDirectories };

class DirSearch {
 public:
  // Starts a search; false when nothing matches.
  bool First(std::string_view pattern, uint8_t attributeFilter, DirEntry& entry,
             Unshown unshown = Unshown::Quiet);
  // The same in a folder held by handle, for the name pattern alone;
  // `shownFolder` is its host path as warnings name it.
  bool First(const FolderHandle& folder, const std::string& shownFolder, std::string_view namePattern,
             uint8_t attributeFilter, DirEntry& entry, Unshown unshown = Unshown::Quiet);
  bool Next(DirEntry& entry);

 private:
  std::vector<DirEntry> entries_;
  size_t next_ = 0;
};

// DOS 8.3 name matching: fields of 8 and 3, "*" ends a field, "?" any one
// character or nothing at a field's end.
bool DosNameMatches(std::string_view name, std::string_view pattern);
