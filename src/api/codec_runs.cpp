#include "api/codec_runs.h"

#include <memory>

#include "archive/member_packing.h"

namespace vark::detail {

std::unique_ptr<CodecJob> NewJob() {
  auto job = std::make_unique<CodecJob>();
  job->streams.quiet = true;
  job->streams.hooks = CodecHooks{};
  return job;
}

Result FromCodec(CodecResult result, const std::string& what) {
  switch (result) {
    case CodecResult::Ok: return {};
    case CodecResult::ReadError: return {Status::ReadError, what + ": read error"};
    case CodecResult::WriteError: return {Status::WriteError, what + ": write error"};
    case CodecResult::Interrupted: return {Status::ReadError, what + ": interrupted"};
    case CodecResult::OutOfMemory: return {Status::OutOfMemory, what + ": not enough work memory"};
    case CodecResult::Damaged: return {Status::Damaged, what + ": packed data damaged"};
  }
  return {Status::Damaged, what + ": packed data damaged"};
}

Result UnpackRun(const MethodRow& row, ByteSource& source, ByteSink& sink, uint32_t size, uint32_t& crc,
                 const std::string& what) {
  crc = 0;
  if (!row.HasData() || size == 0) return {};
  std::unique_ptr<CodecJob> job = NewJob();
  ResetStreams(job->streams, true, false);
  job->Begin(source, sink, size);
  Result result = FromCodec(row.unpack(*job), what);
  if (!result) return result;
  if (job->streams.outputTotal != size)
    return {Status::Damaged, what + ": unpacks to " + std::to_string(job->streams.outputTotal) + " bytes, not " +
                                 std::to_string(size)};
  crc = job->streams.crc ^ 0xFFFFFFFF;
  return {};
}

namespace {

void Ready(CodecJob& job, ByteSource& source, ByteSink& sink, uint32_t size, const PackSettings& settings) {
  ResetStreams(job.streams, false, false);
  job.Begin(source, sink, size);
  job.searchDepth = settings.searchDepth;
  job.distanceLimit = settings.distanceLimit;
}

}  // namespace

PackRun Pack(CodecJob& job, const MethodRow& row, const uint8_t* data, uint32_t size, const PackSettings& settings) {
  PackRun run;
  MemorySource source(data, size);
  MemorySink sink(run.packed);
  Ready(job, source, sink, size, settings);
  run.result = row.pack(job);
  run.crcRegister = job.streams.crc;
  // A stored copy counts what it copies as output only.
  run.inputTotal = row.trial != nullptr ? job.streams.inputTotal : size;
  return run;
}

CodecResult Trial(CodecJob& job, const MethodRow& row, const uint8_t* data, uint32_t size, uint32_t from,
                  const PackSettings& settings, uint32_t& packedSize) {
  MemorySource source(data + from, size - from);
  DiscardSink sink;
  Ready(job, source, sink, size, settings);
  const CodecResult result = row.trial(job, kTrialBudget);
  packedSize = job.streams.outputTotal;
  return result;
}

}  // namespace vark::detail
