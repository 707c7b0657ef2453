// Adding one gathered file as a member, and how a member of an existing
// archive compares with the gathered files.
#pragma once
#include "select/file_list.h"

// Packs the entry's file into Driver.outputHandle at its current position
// (archive/member_packing.h has the method choice), or writes what a worker
// packed of it, and the member's header. Afterwards the member is complete,
// the output stands at its end, Archive.membersWritten is one higher, the
// entry's state is 1. Fatal error 16 for the member that would be the
// 65,536th, before it is packed; 17 when the archive would pass 4 GiB - 1
// with it, before its header is written.
void AddFile(FileEntry& entry);

enum class Comparison { Identical, Newer, Older, None };

struct GatheredMatch {
  Comparison result = Comparison::None;
  FileEntry* entry = nullptr;
};

// The gathered file that stands for the member in Header, and how they compare.
GatheredMatch FindGatheredFile();

// The a/f/u decision for the member in Header: true to replace it by the
// returned entry; false to keep it (possibly marking the entry as kept).
bool ReplaceMember(GatheredMatch& match);
