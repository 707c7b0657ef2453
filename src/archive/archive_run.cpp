#include "archive/archive_run.h"

#include "archive/member_packing.h"
#include "archive/packing_ahead.h"
#include "archive/unpacking_ahead.h"
#include "platform/file_services.h"

ArchiveRun::ArchiveRun(Host& runHost, OptionSet& runOptions, RunEvents& runEvents, unsigned runThreads,
                       ChangeEvents* runChanges)
    : host(runHost),
      options(runOptions),
      events(runEvents),
      changes(runChanges),
      threads(runThreads),
      target(runHost),
      member(runHost) {}

ArchiveRun::~ArchiveRun() { GiveUp(); }

void ArchiveRun::GiveUp() {
  if (packingAhead != nullptr) packingAhead->Stop();  // the workers' files go with the rest
  if (unpackingAhead != nullptr) unpackingAhead->Stop();  // before the archive they read is closed
  CloseFile(archiveHandle);
  CloseFile(outputHandle);
  CloseFile(inputHandle);
  // Only files this run created are removed, through their own records.
  RemoveOwnFile(host, tempArchive);
  RemoveOwnFile(host, tempCopy);
  RemoveOwnFile(host, tempProgram);
  target.AbandonTargetFile();  // the file a member was to replace stays as it was
}

namespace {

bool BreakPolled(void* context) { return static_cast<ArchiveRun*>(context)->events.BreakRequested(); }

void ShowPercentage(void* context, unsigned percentage) {
  static_cast<ArchiveRun*>(context)->events.Progress(percentage);
}

}  // namespace

CodecHooks RunHooks(ArchiveRun& run) { return CodecHooks{&run, BreakPolled, ShowPercentage}; }

void PrepareMemberJob(ArchiveRun& run, bool unpacking, bool testMode) {
  CodingStreams& streams = run.member.job().streams;
  ResetStreams(streams, unpacking, testMode);
  streams.quiet = run.options.quiet;
  streams.hooks = RunHooks(run);
}
