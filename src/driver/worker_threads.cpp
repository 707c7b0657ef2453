#include "driver/worker_threads.h"

#include <cstdlib>
#include <thread>

unsigned WorkerThreads() {
  if (const char* text = std::getenv("VARK_THREADS"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end == '\0' && n >= 1) return n > 256 ? 256u : static_cast<unsigned>(n);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}
