/*
 * Readies the shared member job's streams for packing, unpacking or testing. Quiet and the hooks
 * are set after the reset, so that it cannot undo them.
 */
#include "driver/member_progress.h"

#include <string_view>

#include "archive/member_job.h"
#include "platform/break_signal.h"
#include "platform/console.h"

namespace {

bool BreakPoll(void*) { return breakRequested != 0; }

// " 05%", " 42%", "100%".
void ShowPercentage(void*, unsigned percentage) {
  // Starts as "100%" and is overwritten below that: 7 gives " 07%". There is no terminating zero,
  // hence the explicit length.
  char field[4] = {'1', '0', '0', '%'};
  if (percentage < 100) {
    field[0] = ' ';
    field[1] = static_cast<char>('0' + percentage / 10);
    field[2] = static_cast<char>('0' + percentage % 10);
  }
  WriteProgressField(std::string_view(field, 4));
}

}  // namespace

void PrepareMemberJob(bool unpacking, bool testMode, bool quiet) {
  CodingStreams& streams = MemberJob().streams;
  ResetStreams(streams, unpacking, testMode);
  streams.quiet = quiet;
  streams.hooks = CodecHooks{nullptr, BreakPoll, ShowPercentage};
}
