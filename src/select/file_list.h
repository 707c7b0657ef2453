// The files gathered for the add commands, in packing order. Entries are
// appended by GatherFiles and never removed; the add flow only changes
// their state. One list belongs to one run.
#pragma once
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_types.h"
#include "platform/folder_handle.h"

inline constexpr uint8_t kStateToAdd = 0;   // still to add
inline constexpr uint8_t kStateStored = 1;  // stored in this run
inline constexpr uint8_t kStateKept = 2;    // a member of the archive stands for it

struct FileEntry {
  std::string name;       // directory part of the finding mask + the file's name
  uint8_t dirLength = 0;  // length of that directory part at the front of name
  uint8_t state = kStateToAdd;
  uint8_t attributes = 0;
  DosDateTime dosDateTime = 0;
  uint32_t size = 0;
  // Where the walk found it: it is opened, and with m removed, only there.
  uint32_t folder = 0;    // index into FileList::folders
  std::string hostName;   // its name in that folder
  HostStamp gathered;     // as the walk saw it (for a link, the file it leads to)
  FileIdentity packed;    // the file its member was packed from
};

// A folder a walk went through: below one of the roots, and known by its
// device and inode, so that it is entered again only while it is that folder.
struct GatheredFolder {
  uint32_t root = 0;        // index into FileList::roots
  std::string relative;     // host names below the root, joined by "/"; "" the root itself
  std::string hostPath;     // for messages
  FileIdentity identity;
};

struct FileList {
  std::vector<FileEntry> entries;
  std::vector<FolderHandle> roots;  // the folders the masks named, held for the run
  std::vector<GatheredFolder> folders;
  // A mask named the archive itself, which was not added.
  bool archiveRefused = false;

  // Kept by select/gathered_files.h as it reaches the files again: the
  // folder entered last (a walk's files follow each other folder by
  // folder, and so do their packing and their removal), and for each file
  // this run removed a name of, the change time that removal left, which
  // its other names then show.
  struct Entered {
    bool valid = false;
    uint32_t index = 0;
    FileIdentity identity;  // of the folder entered
    FolderHandle handle;
  };
  Entered lastEntered;
  std::map<std::pair<uint64_t, uint64_t>, struct timespec> changedByRemoval;
};
