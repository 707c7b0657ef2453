/*
 * Ignores SIGPIPE and SIGXFSZ for the whole process, so such writes fail with an error.
 */
#include "platform/write_signals.h"

#include <csignal>

void IgnoreWriteFailureSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}
