#include "archive/unpacking_ahead.h"

#include <new>

#include "archive/methods.h"

namespace {

struct Setting {
  Handle archive = kNoHandle;
  bool quiet = false;
  CodecHooks driverHooks;
};

Setting& TheSetting() {
  static Setting setting;
  return setting;
}

// Never destroyed: an exit from anywhere must not run its destructor.
WorkerCrew& TheCrew() {
  static WorkerCrew* crew = new WorkerCrew;
  return *crew;
}

bool WorkerBreak(void*) {
  if (TheCrew().Stopping()) return true;
  const CodecHooks& hooks = TheSetting().driverHooks;
  return hooks.breakRequested != nullptr && hooks.breakRequested(hooks.context);
}

void RecordPercentage(void* context, unsigned percentage) {
  static_cast<UnpackedMember*>(context)->percentages.push_back(percentage);
}

void PrepareWorker(CodecJob& job) { ResetStreams(job.streams, true, true); }

}  // namespace

void UnpackedMember::Run(CodecJob& job) {
  CodingStreams& streams = job.streams;
  ResetStreams(streams, true, !keepBytes_);
  streams.quiet = TheSetting().quiet;
  streams.hooks = CodecHooks{this, WorkerBreak, RecordPercentage};
  FileAtSource source(TheSetting().archive, dataStart_);
  if (keepBytes_) {
    try {
      bytes.reserve(size_);  // the guard stops the output at the stated size
    } catch (const std::bad_alloc&) {
      result = CodecResult::OutOfMemory;
      return;
    }
  }
  MemorySink sink(bytes, keepBytes_ ? size_ : 0);  // a count-only run writes nothing
  job.Begin(source, sink, size_);
  const MethodRow* method = FindMethod(type_);
  result = method != nullptr && method->HasData() ? method->unpack(job) : CodecResult::Ok;
  crc = streams.crc;
  outputTotal = streams.outputTotal;
}

void StartUnpackingAhead(unsigned threads, Handle archive, bool quiet, const CodecHooks& driverHooks) {
  TheSetting() = Setting{archive, quiet, driverHooks};
  TheCrew().Start(threads, PrepareWorker);
}

void PostUnpackedMember(UnpackedMember& member, uint64_t weight) { TheCrew().Post(&member, weight); }
bool UnpackedMemberDone(UnpackedMember& member) { return TheCrew().Done(&member); }
void WaitForUnpackedMember(UnpackedMember& member) { TheCrew().WaitFor(&member); }
void StopUnpackingAhead() { TheCrew().Stop(); }
