#include "platform/io_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/extraction_target.h"

void IoErrorExit(std::string_view operation, std::string_view name) {
  const char* reason = std::strerror(errno);
  AbandonTargetFile();  // a member half written stays under no name
  std::string line = "vark: I/O error: cannot ";
  line.append(operation).append(" ").append(name).append(": ").append(reason).append("\n");
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nothing more can be reported.
  }
  RestoreTerminal();
  std::_Exit(kIoErrorExit);
}
