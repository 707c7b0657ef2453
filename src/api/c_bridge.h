// The C interface's side of the library: its handles, and the adapters
// that turn C callbacks into the C++ interface's Sink, Progress, Input and
// Output, and Results into status codes and messages. No exception crosses
// into C.
#pragma once
#include <cstdint>
#include <memory>
#include <new>

#include "vark/vark.h"
#include "vark/vark_c.h"

struct vark_archive {
  vark::Archive archive;
};

struct vark_writer {
  explicit vark_writer(vark::PackSettings settings) : writer(settings) {}
  std::unique_ptr<vark::Output> output;  // the callbacks' Output, which the writer streams to
  vark::ArchiveWriter writer;            // destroyed before the Output it writes to
};

namespace vark::capi {

// The status of result, its message copied into message (when not null).
vark_status Report(const Result& result, vark_message* message);

// Runs body, which returns a Result; anything thrown (memory running out)
// becomes VARK_OUT_OF_MEMORY.
template <typename Body>
vark_status Call(vark_message* message, Body&& body) {
  try {
    return Report(body(), message);
  } catch (...) {
    return Report(Result{Status::OutOfMemory, "out of memory"}, message);
  }
}

class CallbackProgress final : public Progress {
 public:
  explicit CallbackProgress(const vark_progress* progress) : progress_(progress) {}
  // Null when there is nothing to call.
  Progress* get() { return progress_ != nullptr ? this : nullptr; }
  void Advance(uint64_t done, uint64_t total) override {
    if (progress_->advance != nullptr) progress_->advance(progress_->context, done, total);
  }
  bool Cancelled() override { return progress_->cancelled != nullptr && progress_->cancelled(progress_->context) != 0; }

 private:
  const vark_progress* progress_;
};

class CallbackSink final : public Sink {
 public:
  CallbackSink(vark_write_fn write, void* context) : write_(write), context_(context) {}
  bool Write(const uint8_t* data, size_t size) override { return write_(context_, data, size) == 0; }

 private:
  vark_write_fn write_;
  void* context_;
};

// The settings a C caller gave, or the defaults.
PackSettings SettingsOf(const vark_pack_settings* settings);
// Whether settings name a choice and method the C++ enums know.
Result CheckChoice(const vark_pack_settings* settings);

}  // namespace vark::capi
