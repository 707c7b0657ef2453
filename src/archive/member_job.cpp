/*
 * Connects a codec job to the host's files. MemberJob owns one job and points it at the handles,
 * start and size of each member in turn; the source and sink carry its bytes. RaiseOnFailure then
 * ends the run on a result other than success or damage.
 */
#include "archive/member_job.h"

#include "platform/file_services.h"
#include "platform/run_failure.h"

long ReportedFileSource::Read(uint8_t* buffer, size_t count) {
  if (!at_) return ReadFile(host_, handle_, buffer, count);
  const long got = ReadFileAt(host_, handle_, buffer, count, position_);
  // Advances by the bytes received, so after a short read the next one continues right behind
  // them; an error leaves the position alone.
  if (got > 0) position_ += static_cast<uint64_t>(got);
  return got;
}

bool ReportedFileSink::Write(const uint8_t* data, size_t count) {
  if (count == 0) return true;  // a write of nothing would truncate the file
  // A short write is a failure too: 300 of 512 bytes gives false.
  return WriteFile(host_, handle_, data, count) == static_cast<long>(count);
}

MemberJob::MemberJob(Host& host) : job_(std::make_unique<CodecJob>()), source_(host), sink_(host) {
  job_->streams.source = &source_;
  job_->streams.sink = &sink_;
}

MemberJob::~MemberJob() = default;

CodecJob& MemberJob::On(Handle input, Handle output, uint32_t size) {
  source_.Use(input);
  sink_.Use(output);
  job_->streams.source = &source_;
  job_->streams.sink = &sink_;
  job_->streams.sizeLimit = size;
  return *job_;
}

CodecJob& MemberJob::OnAt(Handle input, uint64_t from, Handle output, uint32_t size) {
  CodecJob& job = On(input, output, size);
  // On sets the source without an offset, so the start is given after it.
  source_.UseFrom(input, from);
  return job;
}

void RaiseOnFailure(CodecResult result) {
  switch (result) {
    case CodecResult::Ok:
    // Damage returns like success, leaving the caller to give the member its verdict and go on.
    case CodecResult::Damaged: return;
    case CodecResult::ReadError: StopRun(ErrorCode::ReadingError);
    case CodecResult::WriteError: StopRun(ErrorCode::WriteError);
    case CodecResult::Interrupted: StopRun(ErrorCode::Interrupted);
    case CodecResult::OutOfMemory: StopRun(ErrorCode::NotEnoughMemory);
  }
}
