/*
 * Takes the thread count from the environment if usable, otherwise from the host.
 */
#include "driver/worker_threads.h"

#include <cstdlib>

#include "platform/processors.h"

unsigned WorkerThreads() {
  if (const char* text = std::getenv("VARK_THREADS"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // "4x" and "0" fall through to the default; 1000 is held to 256.
    if (*end == '\0' && n >= 1) return n > 256 ? 256u : static_cast<unsigned>(n);
  }
  return UsableProcessors();
}
