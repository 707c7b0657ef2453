#include "platform/io_error.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/extraction_target.h"

namespace {
void (*ioErrorCleanup)() = nullptr;
}  // namespace

void SetIoErrorCleanup(void (*cleanup)()) { ioErrorCleanup = cleanup; }

void IgnoreWriteFailureSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void IoErrorExit(std::string_view operation, std::string_view name) {
  const char* reason = std::strerror(errno);
  AbandonTargetFile();  // a member half written stays under no name
  std::string line = "vark: I/O error: cannot ";
  line.append(operation).append(" ").append(name).append(": ").append(reason).append("\n");
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nothing more can be reported.
  }
  // Run once: a failure inside the cleanup must not come back here.
  if (void (*cleanup)() = ioErrorCleanup) {
    ioErrorCleanup = nullptr;
    cleanup();
  }
  RestoreTerminal();
  std::_Exit(kIoErrorExit);
}
