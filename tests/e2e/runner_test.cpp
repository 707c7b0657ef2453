// The harness itself, checked with the shell so that a fault here is not
// mistaken for a fault of the programs under test.
#include <string>

#include "e2e/vark_runner.h"

namespace {

RunResult Shell(const std::string& script, Console console, const std::vector<KeyStep>& keys = {},
                int timeoutSeconds = 10) {
  RunSpec request;
  request.binary = "/bin/sh";
  request.args = {"-c", script};
  request.console = console;
  request.keys = keys;
  request.timeoutSeconds = timeoutSeconds;
  return RunProgram(request);
}

TEST(Runner, PipesCaptureStreamsExitCodeAndFixedZone) {
  RunResult r = Shell("printf out; printf err >&2; printf \"$TZ\"; exit 3", Console::None);
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "outUTC");
  EXPECT_EQ(r.err, "err");
}

TEST(Runner, NoTerminalModeHasNoControllingTerminal) {
  // The harness refuses to start a child that could still reach /dev/tty;
  // the shell checks it once more from the inside.
  RunResult r = Shell("if ( : >/dev/tty ) 2>/dev/null; then echo tty; else echo none; fi", Console::None);
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.out, "none\n");
}

TEST(Runner, TerminalModeSendsKeysWhenTextAppears) {
  // stty switches to single-key reads as the program does.
  RunResult r = Shell("printf 'Key? '; stty -icanon min 1; k=$(dd bs=1 count=1 2>/dev/null); echo \"[$k]\"",
                      Console::Terminal, {{"Key? ", "z"}});
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.keysSent, 1u);
  EXPECT_EQ(r.terminal, "Key? [z]\n");
  EXPECT_FALSE(r.terminalModeKept) << "stty was not undone";
  RunResult plain = Shell("printf ok", Console::Terminal);
  EXPECT_TRUE(plain.terminalModeKept) << plain.Describe();
}

TEST(Runner, TerminalAsideSplitsStdoutFromTerminal) {
  RunResult r = Shell("printf message; printf field >/dev/tty; test -t 0 || printf ' stdin-not-tty'",
                      Console::TerminalAside);
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.out, "message stdin-not-tty");
  EXPECT_EQ(r.terminal, "field");
}

TEST(Runner, HungChildIsKilledAtTimeout) {
  RunResult r = Shell("sleep 30", Console::Terminal, {}, 1);
  EXPECT_TRUE(r.timedOut) << r.Describe();
  EXPECT_FALSE(r.Exited());
}

}  // namespace
