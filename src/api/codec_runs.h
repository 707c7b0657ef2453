// The codec runs behind the library interface: one member or raw stream
// through a job of its own, quiet, with the caller's Progress on the job's
// poll points, and the codec's result turned into a Result with a message.
#pragma once
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archive/member_packing.h"
#include "archive/methods.h"
#include "coding/codec_job.h"
#include "vark/vark.h"

namespace vark::detail {

// A public Sink seen by the coding streams.
class SinkAdapter final : public ByteSink {
 public:
  explicit SinkAdapter(Sink& sink) : sink_(sink) {}
  bool Write(const uint8_t* data, size_t count) override { return count == 0 || sink_.Write(data, count); }

 private:
  Sink& sink_;
};

// Appends everything to a vector.
class VectorSink final : public ByteSink {
 public:
  explicit VectorSink(std::vector<uint8_t>& out) : out_(out) {}
  bool Write(const uint8_t* data, size_t size) override {
    out_.insert(out_.end(), data, data + size);
    return true;
  }

 private:
  std::vector<uint8_t>& out_;
};

// Accepts and drops everything.
class DiscardSink final : public ByteSink {
 public:
  bool Write(const uint8_t*, size_t) override { return true; }
};

// Runs body, turning memory that runs out into OutOfMemory: the interface
// throws nothing of its own.
template <typename Body>
Result Guarded(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return {Status::OutOfMemory, "out of memory"};  // short enough to need no allocation
  }
}

// A fresh job, quiet and without hooks.
std::unique_ptr<CodecJob> NewJob();

// The caller's Progress on a job's poll points: each poll reports how far
// the run is and asks whether to stop. The job's hooks point at this object,
// which must outlive the run.
class ProgressHooks {
 public:
  ProgressHooks(CodecJob& job, Progress* progress);
  CodecHooks hooks();

 private:
  static bool Poll(void* context);
  const CodingStreams& streams_;
  Progress* progress_;
};

// The message of a failed codec run on what (a member's or stream's name).
Result FromCodec(CodecResult result, const std::string& what);

// Unpacks size bytes of the method in row from source into sink; Damaged
// unless exactly size bytes came out (a stored copy whose bytes end early
// too: only a failed read is a ReadError). crc gets the CRC-32 of those
// bytes.
Result UnpackRun(const MethodRow& row, ByteSource& source, ByteSink& sink, uint32_t size, uint32_t& crc,
                 const std::string& what, Progress* progress);

// One packing run of the method in row over data into sink: the packer's
// own stream, without the method choice. crc gets the CRC-32 of data.
Result PackRun(const MethodRow& row, const uint8_t* data, uint32_t size, ByteSink& sink,
               const PackSettings& settings, uint32_t& crc, Progress* progress);

// The archiver's packing switches for settings.
PackingSwitches SwitchesFor(const PackSettings& settings);

// The settings' own bounds: InvalidArgument outside them.
Result CheckSettings(const PackSettings& settings);

}  // namespace vark::detail
