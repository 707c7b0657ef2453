/*
 * Routes SIGINT, SIGTERM and SIGHUP to one handler, and lets a thread hold them off so that
 * another thread takes them.
 */
#include "platform/break_signal.h"

#include <pthread.h>

#include <csignal>

namespace {

void BreakSignals(sigset_t& set) {
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
}

}  // namespace

void InstallBreakHandler(void (*onBreak)(int signal)) {
  struct sigaction action {};
  action.sa_handler = onBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a key wait must see the break
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void BlockBreakSignals() {
  sigset_t breaks;
  BreakSignals(breaks);
  // The mask is this thread's own, inherited by threads it starts later.
  pthread_sigmask(SIG_BLOCK, &breaks, nullptr);
}
