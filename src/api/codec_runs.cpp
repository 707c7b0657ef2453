/*
 * Carries out single packing and unpacking runs and turns what the codec reports into a Result.
 * Each run gets a fresh CodecJob, whose streams are reset, then bound to source and sink by Begin,
 * then given hooks, before the method row's codec function starts. While it works, the codec can
 * call back through Poll, which reads the job's counters for the caller's Progress. Totals and
 * checksum are read from the same streams afterwards. Pack settings are checked and translated
 * into switches separately from the runs.
 */
#include "api/codec_runs.h"

#include <algorithm>
#include <memory>

#include "coding/zq_format.h"

namespace vark::detail {

namespace {

// The run's source, telling a failed read from one that found the end.
class WatchedSource final : public ByteSource {
 public:
  explicit WatchedSource(ByteSource& source) : source_(source) {}
  long Read(uint8_t* buffer, size_t count) override {
    const long got = source_.Read(buffer, count);
    // Stays set once a read has failed, so UnpackRun can ask after the codec has finished.
    if (got < 0) failed = true;
    return got;
  }
  bool failed = false;

 private:
  ByteSource& source_;
};

}  // namespace

std::unique_ptr<CodecJob> NewJob() {
  auto job = std::make_unique<CodecJob>();
  job->streams.quiet = true;
  job->streams.hooks = CodecHooks{};
  return job;
}

// Keeps a reference to the job's streams, so the job must outlive this object.
ProgressHooks::ProgressHooks(CodecJob& job, Progress* progress) : streams_(job.streams), progress_(progress) {}

CodecHooks ProgressHooks::hooks() {
  // Without a Progress no hook is set, which is why Poll uses progress_ untested.
  if (progress_ == nullptr) return CodecHooks{};
  return CodecHooks{this, Poll, nullptr};
}

bool ProgressHooks::Poll(void* context) {
  const auto& self = *static_cast<const ProgressHooks*>(context);
  const CodingStreams& s = self.streams_;
  // Unpacking counts what came out; packing what went in, but a stored
  // copy counts what it copies as output only.
  const uint64_t done = s.unpacking ? s.outputTotal : std::max(s.inputTotal, s.outputTotal);
  // Capped so that done can't pass total: 1024 bytes counted against a limit of 1000 report 1000.
  self.progress_->Advance(std::min<uint64_t>(done, s.sizeLimit), s.sizeLimit);
  return self.progress_->Cancelled();
}

Result FromCodec(CodecResult result, const std::string& what) {
  switch (result) {
    case CodecResult::Ok: return {};
    case CodecResult::ReadError: return {Status::ReadError, what + ": read error"};
    case CodecResult::WriteError: return {Status::WriteError, what + ": write error"};
    case CodecResult::Interrupted: return {Status::Cancelled, what + ": cancelled"};
    case CodecResult::OutOfMemory: return {Status::OutOfMemory, what + ": not enough work memory"};
    case CodecResult::Damaged: return {Status::Damaged, what + ": packed data damaged"};
  }
  // Reached only by a value outside the enumerators.
  return {Status::Damaged, what + ": packed data damaged"};
}

Result UnpackRun(const MethodRow& row, ByteSource& source, ByteSink& sink, uint32_t size, uint32_t& crc,
                 const std::string& what, Progress* progress) {
  // Cleared first, so a failed run leaves 0 and not an old checksum.
  crc = 0;
  if (!row.HasData() || size == 0) return {};
  std::unique_ptr<CodecJob> job = NewJob();
  ResetStreams(job->streams, true, false);
  WatchedSource watched(source);
  job->Begin(watched, sink, size);
  ProgressHooks hooks(*job, progress);
  job->streams.hooks = hooks.hooks();
  const CodecResult result = row.unpack(*job);
  // The codec gives ReadError for a source that ran dry too. If no read returned an error, the
  // data were too short, which is damage.
  if (result == CodecResult::ReadError && !watched.failed)
    return {Status::Damaged, what + ": the packed data end early"};
  Result outcome = FromCodec(result, what);
  if (!outcome) return outcome;
  // A codec may end with Ok at the wrong length: 990 bytes where 1000 were expected is damage.
  if (job->streams.outputTotal != size)
    return {Status::Damaged, what + ": unpacks to " + std::to_string(job->streams.outputTotal) + " bytes, not " +
                                 std::to_string(size)};
  // The streams hold the running checksum; flipping all its bits gives the final value.
  crc = job->streams.crc ^ 0xFFFFFFFF;
  return {};
}

Result PackRun(const MethodRow& row, const uint8_t* data, uint32_t size, ByteSink& sink,
               const PackSettings& settings, uint32_t& crc, Progress* progress) {
  std::unique_ptr<CodecJob> job = NewJob();
  MemorySource source(data, size);
  ResetStreams(job->streams, false, false);
  job->Begin(source, sink, size);
  job->searchDepth = settings.searchDepth;
  job->distanceLimit = settings.distanceLimit;
  ProgressHooks hooks(*job, progress);
  job->streams.hooks = hooks.hooks();
  Result outcome = FromCodec(row.pack(*job), "stream");
  // Set even when packing failed, so the Result must be checked before crc is used.
  crc = job->streams.crc ^ 0xFFFFFFFF;
  return outcome;
}

PackingSwitches SwitchesFor(const PackSettings& settings) {
  PackingSwitches switches;
  switch (settings.choice) {
    case PackSettings::Choice::Best: break;
    case PackSettings::Choice::Forced:
      switches.method = static_cast<uint8_t>(settings.forced);
      switches.methodForced = true;
      break;
    // Names a method without setting methodForced, unlike Forced.
    case PackSettings::Choice::BothWhole: switches.method = kTypeAsc; break;
  }
  switches.searchDepth = settings.searchDepth;
  switches.distanceLimit = settings.distanceLimit;
  return switches;
}

Result CheckSettings(const PackSettings& s) {
  if (s.searchDepth < SearchDepthBounds().lowest || s.distanceLimit < DistanceLimitBounds().lowest)
    return {Status::InvalidArgument, "the search depth and the distance limit are at least 1"};
  // The C interface casts plain ints to Choice, so a value outside the enumerators is possible.
  if (s.choice != PackSettings::Choice::Best && s.choice != PackSettings::Choice::Forced &&
      s.choice != PackSettings::Choice::BothWhole)
    return {Status::InvalidArgument, "no such method choice"};
  if (s.choice == PackSettings::Choice::Forced) {
    // forced matters only under this choice, so other choices may carry any value in it.
    const MethodRow* row = FindMethod(static_cast<uint8_t>(s.forced));
    if (row == nullptr || !row->HasData()) return {Status::InvalidArgument, "no such packing method"};
  }
  return {};
}

}  // namespace vark::detail
