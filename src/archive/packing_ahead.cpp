#include "archive/packing_ahead.h"

#include <memory>
#include <new>
#include <string>

#include "archive/ahead_memory.h"
#include "archive/driver_state.h"
#include "archive/member_job.h"
#include "archive/pack_input.h"
#include "archive/run_switches.h"
#include "platform/file_services.h"
#include "select/options.h"

namespace {

// The switches of the run, copied once for the workers.
struct WorkerSettings {
  PackingSwitches switches;
  bool quiet = false;
  CodecHooks driverHooks;
};

// Main thread only, but for the settings, which the workers read.
struct Pool {
  WorkerCrew crew;
  BufferPool buffers{kPackedCopyRoom};
  unsigned threads = 0;
  WorkerSettings settings;
  std::vector<FileEntry*> order;
  std::vector<std::unique_ptr<PackedAhead>> members;  // by place in order
  size_t dispatched = 0;  // members[0, dispatched) have been handed out or skipped
  size_t writer = 0;      // the next place the writer takes
  size_t inFlight = 0;    // handed out and not yet released
  bool planned = false;
};

// Never destroyed: an exit from anywhere must not run its destructor.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

bool WorkerBreak(void*) {
  if (ThePool().crew.Stopping()) return true;
  const CodecHooks& hooks = ThePool().settings.driverHooks;
  return hooks.breakRequested != nullptr && hooks.breakRequested(hooks.context);
}

void PrepareWorker(CodecJob& job) {
  ResetStreams(job.streams, false, false);
  job.streams.quiet = ThePool().settings.quiet;
}

void CloseMember(PackedAhead& m) {
  CloseFile(m.packing.input);
  for (int i = 0; i < 2; ++i) {
    CloseFile(m.spillHandle[i]);
    RemoveOwnFile(m.spill[i]);
    ThePool().buffers.GiveBack(m.buffer[i]);
    m.buffer[i] = nullptr;
  }
}

// The places of the member's runs: its temporary files or the pool's
// buffers. False when they cannot be had; the writer then packs it.
bool ReadyPlaces(PackedAhead& m, const PackingSwitches& switches) {
  MemberPacking& packing = m.packing;
  const int places = PacksWholeTwice(switches, packing.size) ? 2 : 1;
  for (int i = 0; i < places; ++i) {
    if (packing.size > kInMemoryMemberLimit) {
      // Beside the temporary archive, in the folder it was made in.
      const OwnFile& archive = Driver.tempArchive;
      std::string dosName;
      m.spillHandle[i] = CreateOwnFile(archive.folder, archive.hostFolder, m.spill[i], dosName);
      if (m.spillHandle[i] == kNoHandle) return false;
      packing.places[i].UseFile(m.spillHandle[i], 0, false);
    } else {
      try {
        m.buffer[i] = ThePool().buffers.Take();
      } catch (const std::bad_alloc&) {
        return false;
      }
      packing.places[i].UseMemory(*m.buffer[i]);
    }
  }
  return true;
}

// Opens the next planned files and hands them to the workers, as far as
// the bound on members in flight allows. Main thread only.
void Dispatch(Pool& pool) {
  const size_t window = size_t{pool.threads} * 2;
  while (pool.dispatched < pool.order.size() && pool.inFlight < window) {
    FileEntry& entry = *pool.order[pool.dispatched];
    std::unique_ptr<PackedAhead> m;
    if ((entry.attributes & 0x10) == 0 && entry.size != 0) {
      m = std::make_unique<PackedAhead>();
      m->entry = &entry;
      MemberPacking& packing = m->packing;
      packing.name = entry.name;
      packing.size = entry.size;
      packing.input = OpenToPack(entry);
      const bool ready = packing.input != kNoHandle && ReadyPlaces(*m, pool.settings.switches);
      // Left to the writer, which will meet the failure again and report it.
      if (!ready) {
        CloseMember(*m);
        m.reset();
      }
    }
    if (m != nullptr) {
      ++pool.inFlight;
      pool.crew.Post(m.get());
    }
    pool.members[pool.dispatched++] = std::move(m);
  }
}

}  // namespace

void PackedAhead::Run(CodecJob& job) {
  const PackEcho none{nullptr, CodecHooks{nullptr, WorkerBreak, nullptr}};
  result = PackMember(job, packing, ThePool().settings.switches, none);
}

void PlanPackingAhead(unsigned threads, std::vector<FileEntry*> order) {
  Pool& pool = ThePool();
  pool.threads = threads;
  pool.order = std::move(order);
  pool.members.clear();
  pool.members.resize(pool.order.size());
  pool.dispatched = pool.writer = pool.inFlight = 0;
  pool.planned = threads > 1 && !pool.order.empty();
}

PackedAhead* TakePackedAhead(const FileEntry& entry) {
  Pool& pool = ThePool();
  if (!pool.planned) return nullptr;
  if (!pool.crew.Started()) {
    pool.settings = WorkerSettings{SwitchesOfRun(), Options.quiet, MemberJob().streams.hooks};
    // No worker at all: the writer packs every member, as with one thread.
    if (pool.crew.Start(pool.threads, PrepareWorker) == 0) {
      pool.planned = false;
      return nullptr;
    }
  }
  Dispatch(pool);
  if (pool.writer >= pool.order.size() || pool.order[pool.writer] != &entry) return nullptr;
  PackedAhead* member = pool.members[pool.writer++].get();
  if (member != nullptr) pool.crew.WaitFor(member);
  return member;
}

void ReleasePackedAhead(PackedAhead* member) {
  Pool& pool = ThePool();
  CloseMember(*member);
  // Always the member taken last.
  if (pool.writer > 0 && pool.members[pool.writer - 1].get() == member) pool.members[pool.writer - 1].reset();
  --pool.inFlight;
  Dispatch(pool);
}

void StopPackingAhead() {
  Pool& pool = ThePool();
  pool.crew.Stop();
  for (auto& member : pool.members)
    if (member != nullptr) CloseMember(*member);
  pool.buffers.Free();
  pool.members.clear();
  pool.order.clear();
  pool.planned = false;
}
