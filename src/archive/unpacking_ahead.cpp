#include "archive/unpacking_ahead.h"

#include <algorithm>

#include "archive/ahead_memory.h"
#include "archive/methods.h"

namespace {

void PrepareWorker(CodecJob& job) { ResetStreams(job.streams, true, true); }

// Bytes into the member's room in the ring; a write past it fails, as a
// full disk does, so a damaged stream cannot run on beyond its size.
class RoomSink final : public ByteSink {
 public:
  RoomSink(uint8_t* room, size_t capacity) : room_(room), capacity_(capacity) {}
  bool Write(const uint8_t* data, size_t count) override {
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
  if (!progress.empty() && progress.back().percentage == percentage) {
    ++progress.back().repeats;
  } else {
    progress.push_back(ProgressRun{percentage, 1});
  }
}

bool UnpackingAhead::WorkerBreak(void* member) {
  const UnpackingAhead& crew = *static_cast<UnpackedMember*>(member)->crew_;
  if (crew.workers_.Stopping()) return true;
  return crew.hooks_.breakRequested != nullptr && crew.hooks_.breakRequested(crew.hooks_.context);
}

void UnpackedMember::Run(CodecJob& job) {
  CodingStreams& streams = job.streams;
  ResetStreams(streams, true, !keepBytes_);
  streams.quiet = crew_->quiet_;
  streams.hooks = CodecHooks{this, UnpackingAhead::WorkerBreak, Record};
  FileAtSource source(crew_->archive_, dataStart_);
  RoomSink sink(room_, keepBytes_ ? size_ : 0);  // a count-only run writes nothing
  job.Begin(source, sink, size_);
  const MethodRow* method = FindMethod(type_);
  result = method != nullptr && method->HasData() ? method->unpack(job) : CodecResult::Ok;
  crc = streams.crc;
  outputTotal = streams.outputTotal;
  held_ = sink.held();
}

unsigned UnpackingAhead::Start(unsigned threads, Handle archive, bool quiet, bool keepBytes, const CodecHooks& hooks) {
  archive_ = archive;
  quiet_ = quiet;
  hooks_ = hooks;
  const unsigned started = workers_.Start(threads, PrepareWorker);
  const uint64_t capacity = std::max<uint64_t>(started * kUnpackAheadBytesPerWorker, kUnpackAheadLimit);
  if (started > 0 && keepBytes && !ring_.Reserve(capacity)) {
    workers_.Stop();
    return 0;
  }
  return started;
}

bool UnpackingAhead::Post(UnpackedMember& member, uint64_t weight) {
  if (member.keepBytes_) {
    member.room_ = ring_.Take(member.size_);
    if (member.room_ == nullptr) return false;
  }
  member.crew_ = this;
  workers_.Post(&member, weight);
  return true;
}

bool UnpackingAhead::Done(UnpackedMember& member) { return workers_.Done(&member); }
void UnpackingAhead::WaitFor(UnpackedMember& member) { workers_.WaitFor(&member); }

void UnpackingAhead::Release(UnpackedMember& member) {
  WaitFor(member);
  if (member.room_ != nullptr) ring_.GiveBackOldest();
  member.room_ = nullptr;
}

void UnpackingAhead::Stop() {
  workers_.Stop();
  ring_.Free();
}
