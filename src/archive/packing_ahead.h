// Packing the members of an add on worker threads, ahead of the one thread
// that writes the archive. The writer takes each member's packed bytes in
// archive order, so the archive, the events and the failures are those of
// packing one member after another. Workers never report or end anything:
// a member whose packing failed is packed again by the writer, which then
// meets and reports the failure itself.
#pragma once
#include <memory>
#include <vector>

#include "archive/ahead_memory.h"
#include "archive/member_packing.h"
#include "archive/worker_crew.h"
#include "platform/dos_types.h"
#include "platform/own_file.h"
#include "select/file_list.h"

struct ArchiveRun;
class PackingAhead;

// One file packed ahead: its packing (its open input, where the bytes went,
// the header fields and what the events are to show), and the temporary
// files of a member larger than kInMemoryMemberLimit, or the buffers of the
// pool's that hold a smaller one.
struct PackedAhead final : AheadTask {
  void Run(CodecJob& job) override;

  PackingAhead* pool = nullptr;
  FileEntry* entry = nullptr;
  MemberPacking packing;
  OwnFile spill[2];
  Handle spillHandle[2] = {kNoHandle, kNoHandle};
  std::vector<uint8_t>* buffer[2] = {nullptr, nullptr};
};

class PackingAhead {
 public:
  // Readies packing ahead with `threads` workers for the files the run will
  // add, in the order it adds them. Workers start with the first member
  // taken, when the temporary archive (whose folder takes the temporary
  // files) exists; as many as the host gives, and with none the writer packs
  // every member itself. Members in memory are held in buffers of the
  // pool's own, reused member after member and freed when the workers stop.
  PackingAhead(ArchiveRun& run, unsigned threads, std::vector<FileEntry*> order);
  PackingAhead(const PackingAhead&) = delete;
  PackingAhead& operator=(const PackingAhead&) = delete;
  ~PackingAhead() { Stop(); }

  // The next member packed ahead when it is `entry`, once packed; nullptr
  // when the writer packs this one itself (nothing planned, an empty file or
  // a folder, a file that could not be opened, or not the planned order).
  PackedAhead* Take(const FileEntry& entry);
  // Closes the member's files and frees its place for the next one.
  void Release(PackedAhead* member);
  // Stops and joins the workers, closes and removes every file they used.
  // Safe at any time, also when nothing was planned.
  void Stop();

 private:
  friend struct PackedAhead;
  static bool WorkerBreak(void* pool);
  void Dispatch();
  bool ReadyPlaces(PackedAhead& m);
  void CloseMember(PackedAhead& m);

  ArchiveRun& run_;
  WorkerCrew crew_;
  BufferPool buffers_{kPackedCopyRoom};
  unsigned threads_;
  // The switches of the run, copied once for the workers, which read them.
  PackingSwitches switches_;
  bool quiet_ = false;
  CodecHooks hooks_;
  std::vector<FileEntry*> order_;
  std::vector<std::unique_ptr<PackedAhead>> members_;  // by place in order
  size_t dispatched_ = 0;  // members_[0, dispatched_) have been handed out or skipped
  size_t writer_ = 0;      // the next place the writer takes
  size_t inFlight_ = 0;    // handed out and not yet released
  bool planned_ = false;
};
