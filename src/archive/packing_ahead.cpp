#include "archive/packing_ahead.h"

#include <memory>

#include "archive/add_file.h"
#include "archive/member_job.h"
#include "archive/methods.h"
#include "coding/codec_job.h"
#include "coding/zq_format.h"
#include "platform/file_services.h"
#include "select/options.h"

namespace {

// A worker's output: memory or the member's temporary file, optionally up
// to a capacity; a write past it fails and says so.
class AheadSink final : public ByteSink {
 public:
  AheadSink(std::vector<uint8_t>& memory, Handle file) : memory_(memory), file_(file) {}
  bool Write(const uint8_t* data, size_t count) override {
    if (count > capacity - std::min(capacity, position_)) {
      overCapacity = true;
      return false;
    }
    if (file_ == kNoHandle) {
      memory_.insert(memory_.end(), data, data + count);
    } else if (WriteFileAt(file_, data, count, position_) != static_cast<long>(count)) {
      return false;
    }
    position_ += count;
    return true;
  }
  void Restart(size_t newCapacity = SIZE_MAX) {
    memory_.clear();
    position_ = 0;
    capacity = newCapacity;
    overCapacity = false;
  }
  size_t capacity = SIZE_MAX;
  bool overCapacity = false;

 private:
  std::vector<uint8_t>& memory_;
  Handle file_;
  size_t position_ = 0;
};

// The switches of the run, copied once for the workers.
struct PackSettings {
  uint8_t method = 0;
  bool methodForced = false;
  bool quiet = false;
  uint16_t searchDepth = kDefaultSearchDepth;
  uint16_t distanceLimit = kDefaultDistanceLimit;
  CodecHooks driverHooks;
};

// Main thread only, but for the settings, which the workers read.
struct Pool {
  WorkerCrew crew;
  unsigned threads = 0;
  PackSettings settings;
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

void RecordPercentage(void* context, unsigned percentage) {
  static_cast<PackedAhead*>(context)->events.push_back(PackEvent{{}, percentage});
}

// The choice and runs of the writer's own packing, on memory or the
// member's temporary files: the same runs in the same order, except that a
// second whole-file ASC run is never made, its bytes being kept from the first.
class AheadPacker {
 public:
  AheadPacker(CodecJob& job, PackedAhead& m, const PackSettings& s)
      : job_(job), m_(m), s_(s), source_(m.input), sinks_{{m.bytes[0], m.spillHandle[0]}, {m.bytes[1], m.spillHandle[1]}} {}

  CodecResult Run() {
    CodingStreams& streams = job_.streams;
    streams.crc = 0xFFFFFFFF;
    if (s_.methodForced) {
      Line(s_.method);
      if (CodecResult r = Pack(s_.method, 0); r != CodecResult::Ok) return r;
    } else if (s_.method != 0 || m_.size <= kWholeFileLimit) {
      if (CodecResult r = WholeRuns(); r != CodecResult::Ok) return r;
    } else {
      const uint32_t middle = LengthOfOpenFile(m_.input) / 2;
      source_.position = middle;
      if (CodecResult r = Trial(FindMethod(kTypeAsc)->trial); r != CodecResult::Ok) return r;
      const uint32_t a = streams.outputTotal;
      source_.position = middle;
      if (CodecResult r = Trial(FindMethod(kTypeHsc)->trial); r != CodecResult::Ok) return r;
      const uint32_t h = streams.outputTotal;
      source_.position = 0;
      const uint8_t type = HscWinsTrial(a, h) ? kTypeHsc : kTypeAsc;
      Line(type);
      if (CodecResult r = Pack(type, 0); r != CodecResult::Ok) return r;
    }
    // As the writer does it: the sizes and CRC describe the bytes as read,
    // and a member that packing made larger is stored.
    m_.originalSize = m_.size;
    if (m_.type == kTypeAsc || m_.type == kTypeHsc) m_.originalSize = streams.inputTotal;
    if (streams.outputTotal > m_.originalSize) {
      source_.position = 0;
      Line(kTypeCpy);
      Target(m_.chosen, m_.originalSize);
      streams.skipCopyCrc = true;
      if (CodecResult r = CopyStored(streams); r != CodecResult::Ok) return r;
      m_.type = kTypeCpy;
    }
    m_.crc = streams.crc ^ 0xFFFFFFFF;
    m_.packedSize = streams.outputTotal;
    return CodecResult::Ok;
  }

 private:
  void Line(uint8_t type) { m_.events.push_back(PackEvent{std::string("Packing ") + MethodName(type) + " " + m_.name}); }

  void Target(int which, uint32_t sizeLimit, size_t capacity = SIZE_MAX) {
    sinks_[which].Restart(capacity);
    // A run stopped at the capacity leaves its last buffer unflushed.
    ResetStreams(job_.streams, false, false);
    job_.streams.source = &source_;
    job_.streams.sink = &sinks_[which];
    job_.streams.sizeLimit = sizeLimit;
    m_.chosen = which;
  }

  CodecResult Pack(uint8_t type, int which, size_t capacity = SIZE_MAX) {
    Target(which, m_.size, capacity);
    const MethodRow* method = FindMethod(type);
    if (method == nullptr || !method->HasData()) method = FindMethod(kTypeCpy);
    m_.type = method->type;
    return method->pack(job_);
  }

  CodecResult Trial(CodecResult (*trial)(CodecJob&, uint16_t)) {
    Target(0, m_.size);
    return trial(job_, kTrialBudget);
  }

  // ASC, then HSC into a target that takes no more than ASC's size: HSC is
  // kept unless it comes out larger, and its output only grows.
  CodecResult WholeRuns() {
    CodingStreams& streams = job_.streams;
    Line(kTypeAsc);
    const size_t ascFirst = m_.events.size();
    if (CodecResult r = Pack(kTypeAsc, 0); r != CodecResult::Ok) return r;
    const size_t ascEnd = m_.events.size();
    const uint32_t asc = streams.outputTotal;
    const uint32_t ascCrc = streams.crc;
    const uint32_t ascRead = streams.inputTotal;
    source_.position = 0;
    Line(kTypeHsc);
    const size_t hscFirst = m_.events.size();
    const CodecResult r = Pack(kTypeHsc, 1, asc);
    if (r == CodecResult::Ok) return r;
    if (r != CodecResult::WriteError || !sinks_[1].overCapacity) return r;
    // HSC lost. Its percentages follow the input as ASC's do; the ones of
    // the part it did not run are ASC's, and then ASC's run is shown again.
    for (size_t i = ascFirst + (m_.events.size() - hscFirst); i < ascEnd; ++i) m_.events.push_back(m_.events[i]);
    Line(kTypeAsc);
    for (size_t i = ascFirst; i < ascEnd; ++i) m_.events.push_back(m_.events[i]);
    streams.outputTotal = asc;
    streams.crc = ascCrc;
    streams.inputTotal = ascRead;
    m_.type = kTypeAsc;
    m_.chosen = 0;
    return CodecResult::Ok;
  }

  CodecJob& job_;
  PackedAhead& m_;
  const PackSettings& s_;
  FileAtSource source_;
  AheadSink sinks_[2];
};

void PrepareWorker(CodecJob& job) {
  const PackSettings& settings = ThePool().settings;
  ResetStreams(job.streams, false, false);
  job.streams.quiet = settings.quiet;
  job.searchDepth = settings.searchDepth;
  job.distanceLimit = settings.distanceLimit;
}

std::string TempFolder() {
  const std::string& name = Options.tempFileName;
  const size_t cut = name.find_last_of("\\:");
  return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

void CloseMember(PackedAhead& m) {
  CloseFile(m.input);
  for (int i = 0; i < 2; ++i) {
    CloseFile(m.spillHandle[i]);
    RemoveOwnFile(m.spill[i]);
  }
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
      m->name = entry.name;
      m->size = entry.size;
      m->input = OpenForReading(entry.name);
      bool ready = m->input != kNoHandle;
      if (ready && m->size > kInMemoryMemberLimit) {
        const bool bothRuns = !pool.settings.methodForced && pool.settings.method != 0;
        for (int i = 0; i < (bothRuns ? 2 : 1) && ready; ++i) {
          std::string dosName;
          m->spillHandle[i] = CreateOwnFile(TempFolder(), m->spill[i], dosName);
          ready = m->spillHandle[i] != kNoHandle;
        }
      }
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
  job.streams.hooks = CodecHooks{this, WorkerBreak, RecordPercentage};
  result = AheadPacker(job, *this, ThePool().settings).Run();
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
    pool.settings = PackSettings{Options.method, Options.methodForced, Options.quiet,
                                 static_cast<uint16_t>(Options.searchDepth),
                                 static_cast<uint16_t>(Options.distanceLimit), MemberJob().streams.hooks};
    pool.crew.Start(pool.threads, PrepareWorker);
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
  pool.members.clear();
  pool.order.clear();
  pool.planned = false;
}
