// Runs the real programs as a user would: in the current folder (a TempDir),
// with TZ fixed, capturing what they write, with a time limit.
//
// Three ways to give the child a console:
//   Console::None          - pipes only; the child starts a new session, so it
//                            has no controlling terminal (/dev/tty fails).
//   Console::Terminal      - a pseudo-terminal is stdin, stdout, stderr and the
//                            controlling terminal; `terminal` gets all it showed.
//   Console::TerminalAside - stdout and stderr are pipes, stdin is /dev/null,
//                            but the controlling terminal is a pseudo-terminal
//                            (keys and straight console writes go there).
// Keys are sent to the terminal by a small script: each step waits until its
// text has appeared (in stdout or on the terminal, after the previous step's
// text) and then sends its bytes.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

enum class Console { None, Terminal, TerminalAside };

struct KeyStep {
  std::string waitFor;
  std::string send;
};

struct RunSpec {
  std::string binary;  // empty: the vark binary
  std::vector<std::string> args;
  Console console = Console::None;
  std::vector<KeyStep> keys;
  std::string input;  // fed to stdin when it is a pipe (Console::None)
  int timeoutSeconds = 30;
};

struct RunResult {
  int exitCode = -1;  // -1 unless the child exited normally
  int signal = 0;     // the signal that ended the child, if any
  bool timedOut = false;
  std::string out;       // standard output (pipe modes)
  std::string err;       // standard error (pipe modes)
  std::string terminal;  // what the pseudo-terminal showed (terminal modes)
  size_t keysSent = 0;   // script steps whose text appeared and whose keys went out
  bool terminalModeKept = false;  // terminal modes: the child left the terminal's mode as it found it
  std::string failure;   // a problem of the harness itself (fork, exec, /dev/tty)

  bool Exited() const { return failure.empty() && !timedOut && signal == 0 && exitCode >= 0; }
  // Everything about the run, for assertion messages.
  std::string Describe() const;
};

std::string VarkBinary();
// Empty when the self-extractor is not built.
std::string SfxBinary();

// (Not "Run": a test fixture would see testing::Test::Run first.)
RunResult RunProgram(const RunSpec& request);
RunResult RunVark(const std::vector<std::string>& args, Console console = Console::None,
                  const std::vector<KeyStep>& keys = {});
// "l /f arc" -> {"l", "/f", "arc"}: arguments split at blanks, as the program
// itself gets them.
std::vector<std::string> Args(const std::string& line);

// The worker threads of the runs this test makes (VARK_THREADS; each test
// runs in a process of its own).
void UseThreads(int n);

// How often `what` stands in `text` (overlapping matches count).
size_t Count(const std::string& text, const std::string& what);

// The member names of an archive in the order "vark l /q" lists them;
// empty when it cannot be listed.
std::vector<std::string> ListedMembers(const std::string& archive);

// The temporary archives (names beginning "~VARK~", in any case) in folder.
std::vector<std::string> TemporaryArchives(const std::string& folder = ".");

// A test that runs in a fresh temporary folder.
class InTempDir : public ::testing::Test {
 protected:
  TempDir dir_;
};
