#include "archive/member_job.h"

#include "platform/fatal_error.h"

namespace {

struct MemberRun {
  CodecJob job;
  FileSource source{kNoHandle};
  FileSink sink{kNoHandle};
};

MemberRun& Run() {
  static MemberRun run;
  return run;
}

}  // namespace

CodecJob& MemberJob() { return Run().job; }

CodecJob& MemberJobOn(Handle input, Handle output, uint32_t size) {
  MemberRun& run = Run();
  run.source = FileSource(input);
  run.sink = FileSink(output);
  run.job.streams.source = &run.source;
  run.job.streams.sink = &run.sink;
  run.job.streams.sizeLimit = size;
  return run.job;
}

void RaiseOnFailure(CodecResult result) {
  switch (result) {
    case CodecResult::Ok:
    case CodecResult::Damaged: return;
    case CodecResult::ReadError: FatalError(ErrorCode::ReadingError);
    case CodecResult::WriteError: FatalError(ErrorCode::WriteError);
    case CodecResult::Interrupted: FatalError(ErrorCode::Interrupted);
    case CodecResult::OutOfMemory: FatalError(ErrorCode::NotEnoughMemory);
  }
}
