// Every unit test ends within a bound of time (VARK_TEST_SECONDS; by
// default 30 seconds, 120 under a sanitizer): a decoder that loops on a
// fault then fails its test at once, not at the suite's timeout of ten
// minutes. The unit tests take well under a second each, some seconds
// under a sanitizer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

char runningTest[512];

#ifdef _WIN32
// No alarm(): a timer of the thread pool ends the process.
HANDLE boundTimer = nullptr;

void CALLBACK OnBoundPassed(PVOID, BOOLEAN) {
  std::fprintf(stderr, "\nthe test ran past its time bound: %s\n", runningTest);
  std::fflush(stderr);
  ::ExitProcess(1);
}

void StartBound(unsigned seconds) {
  ::CreateTimerQueueTimer(&boundTimer, nullptr, OnBoundPassed, nullptr, seconds * 1000, 0, WT_EXECUTEONLYONCE);
}

void StopBound() {
  if (boundTimer != nullptr) ::DeleteTimerQueueTimer(nullptr, boundTimer, INVALID_HANDLE_VALUE);
  boundTimer = nullptr;
}
#else
void OnBoundPassed(int) {
  const char head[] = "\nthe test ran past its time bound: ";
  // Only async-signal-safe calls here.
  if (::write(STDERR_FILENO, head, sizeof head - 1) < 0) {
  }
  if (::write(STDERR_FILENO, runningTest, std::strlen(runningTest)) < 0) {
  }
  if (::write(STDERR_FILENO, "\n", 1) < 0) {
  }
  ::_exit(1);
}

void StartBound(unsigned seconds) { ::alarm(seconds); }
void StopBound() { ::alarm(0); }
#endif

unsigned BoundSeconds() {
  const char* text = std::getenv("VARK_TEST_SECONDS");
  const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr unsigned kDefault = 120;
#else
  constexpr unsigned kDefault = 30;
#endif
  return seconds > 0 ? static_cast<unsigned>(seconds) : kDefault;
}

class TimeBound final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& info) override {
    std::snprintf(runningTest, sizeof runningTest, "%s.%s", info.test_suite_name(), info.name());
    StartBound(BoundSeconds());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { StopBound(); }
};

const bool registered = [] {
#ifndef _WIN32
  ::signal(SIGALRM, OnBoundPassed);
#endif
  ::testing::UnitTest::GetInstance()->listeners().Append(new TimeBound);
  return true;
}();

}  // namespace
