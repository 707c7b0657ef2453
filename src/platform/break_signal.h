// Ctrl-C, SIGTERM and SIGHUP only set breakRequested; the coding streams
// poll it.
#pragma once
#include <csignal>

extern volatile std::sig_atomic_t breakRequested;
void InstallBreakHandler();
