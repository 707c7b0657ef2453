#include "support/stream_io.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "driver/driver_state.h"
#include "platform/file_services.h"

namespace {
int AnonymousFile() {
  FILE* f = std::tmpfile();
  if (f == nullptr) throw std::runtime_error("tmpfile");
  int fd = ::dup(fileno(f));
  std::fclose(f);
  return fd;
}
}  // namespace

std::vector<uint8_t> RunOnBytes(const std::vector<uint8_t>& input, const std::function<void()>& body) {
  Driver.inputHandle = AnonymousFile();
  Driver.outputHandle = AnonymousFile();
  if (!input.empty()) WriteFile(Driver.inputHandle, input.data(), input.size());
  SeekFile(Driver.inputHandle, 0);
  try {
    body();
  } catch (...) {
    CloseFile(Driver.inputHandle);
    CloseFile(Driver.outputHandle);
    throw;
  }
  uint32_t length = FileLength(Driver.outputHandle);
  std::vector<uint8_t> out(length);
  SeekFile(Driver.outputHandle, 0);
  if (length > 0) ReadFile(Driver.outputHandle, out.data(), length);
  CloseFile(Driver.inputHandle);
  CloseFile(Driver.outputHandle);
  return out;
}
