// The racer's short form: a few rounds of each way of swapping names against
// each target, as another local user of the folder the run works in (run as
// root, the racer's attacking side is the user nobody). Nothing outside the
// folder may change in any round. The full form, 200 rounds of each on the
// full tree, is run by hand: vark_racer --vark build/release/vark.
#include <gtest/gtest.h>

#include <string>

#include "e2e/vark_runner.h"

namespace {

// With the kernel's beneath-only open, and without it (openat2 answering
// ENOSYS, as on an older kernel), when the walk goes one folder at a time.
TEST(Racer, NobodyWinsAFewRoundsOfEachWayAgainstEachTarget) {
  for (bool withoutOpenat2 : {false, true}) {
    SCOPED_TRACE(withoutOpenat2 ? "without openat2" : "with openat2");
    RunSpec request;
    request.binary = VARK_RACER_BINARY;
    request.args = {"--vark", VarkBinary(), "--rounds", "2", "--folders", "4", "--files", "25"};
    if (withoutOpenat2) request.args.push_back("--without-openat2");
    request.timeoutSeconds = 600;
    const RunResult r = RunProgram(request);
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // Every target and way ran.
    EXPECT_EQ(Count(r.out, "rounds 2  wins 0 "), 12u) << r.Describe();
  }
}

}  // namespace
