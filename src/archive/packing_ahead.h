// Packing the members of an add on worker threads, ahead of the one thread
// that writes the archive. The writer takes each member's packed bytes in
// archive order, so the archive, the console lines and the errors are those
// of packing one member after another. Workers never report or end
// anything: a member whose packing failed is packed again by the writer,
// which then meets and reports the failure itself.
#pragma once
#include <vector>

#include "archive/member_packing.h"
#include "archive/worker_crew.h"
#include "platform/dos_types.h"
#include "platform/own_file.h"
#include "select/file_list.h"

// One file packed ahead: its packing (its open input, where the bytes went,
// the header fields and what the console is to show), and the temporary
// files of a member larger than kInMemoryMemberLimit, or the buffers of the
// pool's that hold a smaller one.
struct PackedAhead final : AheadTask {
  void Run(CodecJob& job) override;

  FileEntry* entry = nullptr;
  MemberPacking packing;
  OwnFile spill[2];
  Handle spillHandle[2] = {kNoHandle, kNoHandle};
  std::vector<uint8_t>* buffer[2] = {nullptr, nullptr};
};

// Readies packing ahead with `threads` workers for the files the run will
// add, in the order it adds them. Workers start with the first member taken,
// when the temporary archive (whose folder takes the temporary files)
// exists; as many as the host gives, and with none the writer packs every
// member itself. Members in memory are held in buffers of the pool's own,
// reused member after member and freed when the workers stop.
void PlanPackingAhead(unsigned threads, std::vector<FileEntry*> order);

// The next member packed ahead when it is `entry`, once packed; nullptr when
// the writer packs this one itself (nothing planned, an empty file or a
// folder, a file that could not be opened, or not the planned order).
PackedAhead* TakePackedAhead(const FileEntry& entry);

// Closes the member's files and frees its place for the next one.
void ReleasePackedAhead(PackedAhead* member);

// Stops and joins the workers, closes and removes every file they used.
// Safe at any time on the main thread, also when nothing was planned.
void StopPackingAhead();
