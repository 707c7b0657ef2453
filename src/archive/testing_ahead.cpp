/*
 * Decodes archive members on a crew of workers just to learn their outcome, CRC and length; the
 * unpacked bytes are not kept. Starting stores the settings that the workers share, posting queues
 * a member, and Run fills in its public fields. The caller must keep a member alive until it is
 * done and read those fields only then.
 */
#include "archive/testing_ahead.h"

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
  static_cast<TestedMember*>(context)->percentages.push_back(percentage);
}

void PrepareWorker(CodecJob& job) { ResetStreams(job.streams, true, true); }

}  // namespace

void TestedMember::Run(CodecJob& job) {
  CodingStreams& streams = job.streams;
  ResetStreams(streams, true, true);
  streams.quiet = TheSetting().quiet;
  streams.hooks = CodecHooks{this, WorkerBreak, RecordPercentage};
  FileAtSource source(TheSetting().archive, dataStart_);
  std::vector<uint8_t> none;
  MemorySink sink(none, 0);  // a count-only run writes nothing
  job.Begin(source, sink, size_);
  const MethodRow* method = FindMethod(type_);
  // A type with no method, or whose method has no data, ends as Ok without unpacking; crc and
  // outputTotal then stay as Begin left them.
  result = method != nullptr && method->HasData() ? method->unpack(job) : CodecResult::Ok;
  crc = streams.crc;
  outputTotal = streams.outputTotal;
}

void StartTestingAhead(unsigned threads, Handle archive, bool quiet, const CodecHooks& driverHooks) {
  // Set before the workers start, because they read it without a lock.
  TheSetting() = Setting{archive, quiet, driverHooks};
  TheCrew().Start(threads, PrepareWorker);
}

// Posted with the default weight 0, so members are taken in posting order.
void PostTestedMember(TestedMember& member) { TheCrew().Post(&member); }
bool TestedMemberDone(TestedMember& member) { return TheCrew().Done(&member); }
void WaitForTestedMember(TestedMember& member) { TheCrew().WaitFor(&member); }
void StopTestingAhead() { TheCrew().Stop(); }
