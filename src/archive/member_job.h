// The codec job a run takes its members through, one at a time, on the
// run's file handles, and the one place where a codec's result becomes the
// run's failure. The handles are read and written with their failures kept
// in the run's host record, for the report of the failure they end in.
#pragma once
#include <cstdint>
#include <memory>

#include "coding/codec_job.h"
#include "platform/dos_types.h"
#include "platform/host.h"

// A handle read through its position, or from an offset on.
class ReportedFileSource final : public ByteSource {
 public:
  explicit ReportedFileSource(Host& host) : host_(host) {}
  void Use(Handle handle) {
    handle_ = handle;
    at_ = false;
  }
  void UseFrom(Handle handle, uint64_t from) {
    handle_ = handle;
    at_ = true;
    position_ = from;
  }
  long Read(uint8_t* buffer, size_t count) override;

 private:
  Host& host_;
  Handle handle_ = kNoHandle;
  bool at_ = false;
  uint64_t position_ = 0;
};

class ReportedFileSink final : public ByteSink {
 public:
  explicit ReportedFileSink(Host& host) : host_(host) {}
  void Use(Handle handle) { handle_ = handle; }
  bool Write(const uint8_t* data, size_t count) override;

 private:
  Host& host_;
  Handle handle_ = kNoHandle;
};

class MemberJob {
 public:
  explicit MemberJob(Host& host);
  ~MemberJob();
  MemberJob(const MemberJob&) = delete;
  MemberJob& operator=(const MemberJob&) = delete;

  CodecJob& job() { return *job_; }
  // Points the job at the handles for its next run, with the member's size
  // as its limit; the input is read through its position, or from `from`
  // on. The CRC register and the counts stay as they are.
  CodecJob& On(Handle input, Handle output, uint32_t size);
  CodecJob& OnAt(Handle input, uint64_t from, Handle output, uint32_t size);

 private:
  std::unique_ptr<CodecJob> job_;  // some 440 KB: once per run
  ReportedFileSource source_;
  ReportedFileSink sink_;
};

// Stops the run with the failure a stopped codec run stands for: a read
// failure ReadingError, a write failure WriteError, a break Interrupted,
// exhausted work memory NotEnoughMemory. Ok and Damaged return: a damaged
// member is the caller's to report.
void RaiseOnFailure(CodecResult result);
