// An entry named in a folder held by handle: where a file the run changes,
// creates or removes lies. The folder is found once, from the name the user
// gave; from then on the entry is reached through the handle, so another
// user who renames or swaps the folders on the way changes nothing.
#pragma once
#include <string>
#include <string_view>

#include "platform/folder_handle.h"
#include "platform/host.h"

struct EntryPlace {
  FolderHandle folder;
  std::string name;      // the host name in the folder: an existing entry's, else lower case
  std::string hostPath;  // the host path it stands for, for messages
  int error = 0;         // why the folder could not be opened
  bool IsOpen() const { return folder.IsOpen(); }
  // The folder's host path, for messages ("" the current folder).
  std::string HostFolder() const;
};

// A host name in a folder given by its host path ("" or "." the current one),
// for messages.
std::string InHostFolder(const std::string& folder, const std::string& name);

// Opens the folder part of the DOS name `dosName` (links in it followed, as
// for any path the user gives) and looks its last component up there. False
// when the folder cannot be opened (`error` says why).
bool ResolveEntryPlace(Host& host, std::string_view dosName, EntryPlace& place);

// The same for a host path the caller gives: its last component is the
// entry's name as it stands. False when the folder cannot be opened, or the
// path names no entry of one ("", ".", "..", a trailing "/"): `error` says why.
bool PlaceOfHostPath(const std::string& hostPath, EntryPlace& place);

// Where the walk of a DOS folder name starts on the host: the root that its
// drive and a leading "\" name, or the current folder ("."); `from` gets
// the place in the name where its components begin.
std::string WalkStartOf(std::string_view dosName, size_t& from);

// The host name a DOS component names in the folder: the exact name if it
// exists, else the first name in byte order that upper-cases to it (true);
// else its lower-case form, the name a new entry gets (false).
bool LookUpEntry(HostNameCache& names, const FolderHandle& folder, std::string_view component, std::string& hostName);

enum class RemoveResult { Removed, Gone, NotTheSame, Failed };
// Removes the entry `name` of the folder (never what a link leads to), but
// only while it is the file `identity` names; a folder is never removed.
// Failed leaves errno.
RemoveResult RemoveEntryIfSame(HostNameCache& names, const FolderHandle& folder, const std::string& name, const FileIdentity& identity);
