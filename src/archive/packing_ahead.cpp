#include "archive/packing_ahead.h"

#include <memory>
#include <new>
#include <string>

#include "archive/archive_run.h"
#include "archive/pack_input.h"
#include "archive/run_switches.h"
#include "platform/file_services.h"

namespace {

void PrepareWorker(CodecJob& job) { ResetStreams(job.streams, false, false); }

}  // namespace

PackingAhead::PackingAhead(ArchiveRun& run, unsigned threads, std::vector<FileEntry*> order)
    : run_(run), threads_(threads), order_(std::move(order)) {
  members_.resize(order_.size());
  planned_ = threads > 1 && !order_.empty();
}

bool PackingAhead::WorkerBreak(void* pool) {
  const PackingAhead& self = *static_cast<const PackingAhead*>(pool);
  if (self.crew_.Stopping()) return true;
  return self.hooks_.breakRequested != nullptr && self.hooks_.breakRequested(self.hooks_.context);
}

void PackedAhead::Run(CodecJob& job) {
  job.streams.quiet = pool->quiet_;
  const PackEcho none{nullptr, nullptr, CodecHooks{pool, PackingAhead::WorkerBreak, nullptr}};
  result = PackMember(job, packing, pool->switches_, none);
}

void PackingAhead::CloseMember(PackedAhead& m) {
  CloseFile(m.packing.input);
  for (int i = 0; i < 2; ++i) {
    CloseFile(m.spillHandle[i]);
    RemoveOwnFile(run_.host, m.spill[i]);
    buffers_.GiveBack(m.buffer[i]);
    m.buffer[i] = nullptr;
  }
}

// The places of the member's runs: its temporary files or the pool's
// buffers. False when they cannot be had; the writer then packs it.
bool PackingAhead::ReadyPlaces(PackedAhead& m) {
  MemberPacking& packing = m.packing;
  const int places = PacksWholeTwice(switches_, packing.size) ? 2 : 1;
  for (int i = 0; i < places; ++i) {
    if (packing.size > kInMemoryMemberLimit) {
      // Beside the temporary archive, in the folder it was made in.
      const OwnFile& archive = run_.tempArchive;
      std::string dosName;
      m.spillHandle[i] = CreateOwnFile(run_.host, archive.folder, archive.hostFolder, m.spill[i], dosName);
      if (m.spillHandle[i] == kNoHandle) return false;
      packing.places[i].UseFile(m.spillHandle[i], 0, nullptr);
    } else {
      try {
        m.buffer[i] = buffers_.Take();
      } catch (const std::bad_alloc&) {
        return false;
      }
      packing.places[i].UseMemory(*m.buffer[i]);
    }
  }
  return true;
}

// Opens the next planned files and hands them to the workers, as far as
// the bound on members in flight allows. The writer's thread only.
void PackingAhead::Dispatch() {
  const size_t window = size_t{threads_} * 2;
  while (dispatched_ < order_.size() && inFlight_ < window) {
    FileEntry& entry = *order_[dispatched_];
    std::unique_ptr<PackedAhead> m;
    if ((entry.attributes & 0x10) == 0 && entry.size != 0) {
      m = std::make_unique<PackedAhead>();
      m->pool = this;
      m->entry = &entry;
      MemberPacking& packing = m->packing;
      packing.name = entry.name;
      packing.size = entry.size;
      packing.input = OpenToPack(run_, entry);
      const bool ready = packing.input != kNoHandle && ReadyPlaces(*m);
      // Left to the writer, which will meet the failure again and report it.
      if (!ready) {
        CloseMember(*m);
        m.reset();
      }
    }
    if (m != nullptr) {
      ++inFlight_;
      crew_.Post(m.get());
    }
    members_[dispatched_++] = std::move(m);
  }
}

PackedAhead* PackingAhead::Take(const FileEntry& entry) {
  if (!planned_) return nullptr;
  if (!crew_.Started()) {
    switches_ = SwitchesOfRun(run_.options);
    quiet_ = run_.options.quiet;
    hooks_ = RunHooks(run_);
    // No worker at all: the writer packs every member, as with one thread.
    if (crew_.Start(threads_, PrepareWorker) == 0) {
      planned_ = false;
      return nullptr;
    }
  }
  Dispatch();
  if (writer_ >= order_.size() || order_[writer_] != &entry) return nullptr;
  PackedAhead* member = members_[writer_++].get();
  if (member != nullptr) crew_.WaitFor(member);
  return member;
}

void PackingAhead::Release(PackedAhead* member) {
  CloseMember(*member);
  // Always the member taken last.
  if (writer_ > 0 && members_[writer_ - 1].get() == member) members_[writer_ - 1].reset();
  --inFlight_;
  Dispatch();
}

void PackingAhead::Stop() {
  crew_.Stop();
  for (auto& member : members_)
    if (member != nullptr) CloseMember(*member);
  buffers_.Free();
  members_.clear();
  order_.clear();
  planned_ = false;
}
