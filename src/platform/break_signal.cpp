/*
 * Records SIGINT, SIGTERM and SIGHUP in one atomic flag, and lets a thread block them for itself.
 */
#include "platform/break_signal.h"

#include <pthread.h>

#include <csignal>

std::atomic<int> breakRequested{0};

namespace {
void OnBreak(int) { breakRequested = 1; }
}  // namespace

void InstallBreakHandler() {
  struct sigaction action {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a key wait must see the break
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void BlockBreakSignals() {
  sigset_t breaks;
  sigemptyset(&breaks);
  sigaddset(&breaks, SIGINT);
  sigaddset(&breaks, SIGTERM);
  sigaddset(&breaks, SIGHUP);
  // Changes only the calling thread's mask; threads it creates afterwards inherit the block.
  pthread_sigmask(SIG_BLOCK, &breaks, nullptr);
}
