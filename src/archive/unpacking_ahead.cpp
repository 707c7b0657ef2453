/*
 * Decodes members on a crew of workers, either into room lent from a ring or only to count and
 * checksum them. The main thread starts the crew, posts members, waits for each, uses its bytes
 * and releases it, which frees room for later ones. Workers read the shared settings without a
 * lock, so these are set before the crew starts.
 */
#include "archive/unpacking_ahead.h"

#include <algorithm>

#include "archive/ahead_memory.h"
#include "archive/methods.h"

namespace {

struct Setting {
  Handle archive = kNoHandle;
  bool quiet = false;
  CodecHooks driverHooks;
};

// Never destroyed: an exit from anywhere must not run their destructors.
struct Crew {
  WorkerCrew workers;
  Setting setting;
  AheadRing ring;
};

Crew& TheCrew() {
  static Crew* crew = new Crew;
  return *crew;
}

bool WorkerBreak(void*) {
  if (TheCrew().workers.Stopping()) return true;
  const CodecHooks& hooks = TheCrew().setting.driverHooks;
  return hooks.breakRequested != nullptr && hooks.breakRequested(hooks.context);
}

void PrepareWorker(CodecJob& job) { ResetStreams(job.streams, true, true); }

// Bytes into the member's room in the ring; a write past it fails, as a
// full disk does, so a damaged stream cannot run on beyond its size.
class RoomSink final : public ByteSink {
 public:
  RoomSink(uint8_t* room, size_t capacity) : room_(room), capacity_(capacity) {}
  bool Write(const uint8_t* data, size_t count) override {
    // held_ never exceeds capacity_, so the subtraction cannot wrap. With capacity 10 and 8 held,
    // a write of 3 is refused whole and held_ stays 8.
    if (count > capacity_ - held_) return false;
    std::copy(data, data + count, room_ + held_);
    held_ += count;
    return true;
  }
  size_t held() const { return held_; }

 private:
  uint8_t* room_;
  size_t capacity_;
  size_t held_ = 0;
};

}  // namespace

// The percentages go up member by member: runs of equal ones keep the
// record small whatever the member's length.
void UnpackedMember::Record(void* self, unsigned percentage) {
  std::vector<ProgressRun>& progress = static_cast<UnpackedMember*>(self)->progress;
  // Percentages 0, 0, 5 become the runs {0, 2} and {5, 1}.
  if (!progress.empty() && progress.back().percentage == percentage) {
    ++progress.back().repeats;
  } else {
    progress.push_back(ProgressRun{percentage, 1});
  }
}

void UnpackedMember::Run(CodecJob& job) {
  CodingStreams& streams = job.streams;
  ResetStreams(streams, true, !keepBytes_);
  streams.quiet = TheCrew().setting.quiet;
  streams.hooks = CodecHooks{this, WorkerBreak, Record};
  FileAtSource source(TheCrew().setting.archive, dataStart_);
  RoomSink sink(room_, keepBytes_ ? size_ : 0);  // a count-only run writes nothing
  job.Begin(source, sink, size_);
  const MethodRow* method = FindMethod(type_);
  result = method != nullptr && method->HasData() ? method->unpack(job) : CodecResult::Ok;
  crc = streams.crc;
  outputTotal = streams.outputTotal;
  held_ = sink.held();
}

unsigned StartUnpackingAhead(unsigned threads, Handle archive, bool quiet, bool keepBytes,
                             const CodecHooks& driverHooks) {
  Crew& crew = TheCrew();
  crew.setting = Setting{archive, quiet, driverHooks};
  const unsigned started = crew.workers.Start(threads, PrepareWorker);
  // One worker alone would give 4 MiB, raised to 8 MiB so that the largest member fits; three give
  // 12 MiB.
  const uint64_t capacity = std::max<uint64_t>(started * kUnpackAheadBytesPerWorker, kUnpackAheadLimit);
  if (started > 0 && keepBytes && !crew.ring.Reserve(capacity)) {
    // Without the ring no bytes can be kept, so the workers already started are joined again.
    crew.workers.Stop();
    return 0;
  }
  return started;
}

bool PostUnpackedMember(UnpackedMember& member, uint64_t weight) {
  Crew& crew = TheCrew();
  if (member.keepBytes_) {
    // Room is taken before posting, since a worker may begin writing at once.
    member.room_ = crew.ring.Take(member.size_);
    if (member.room_ == nullptr) return false;
  }
  crew.workers.Post(&member, weight);
  return true;
}

bool UnpackedMemberDone(UnpackedMember& member) { return TheCrew().workers.Done(&member); }
void WaitForUnpackedMember(UnpackedMember& member) { TheCrew().workers.WaitFor(&member); }

void ReleaseUnpackedMember(UnpackedMember& member) {
  // The worker may write into the room until the member is done. A member never posted, or dropped
  // by a stop, would wait here forever.
  WaitForUnpackedMember(member);
  if (member.room_ != nullptr) TheCrew().ring.GiveBackOldest();
  member.room_ = nullptr;
}

void StopUnpackingAhead() {
  Crew& crew = TheCrew();
  // The workers are joined first, so none still writes into the ring when it is freed.
  crew.workers.Stop();
  crew.ring.Free();
}
