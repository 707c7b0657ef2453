#include "driver/help_screen.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "coding/coding_streams.h"
#include "platform/console.h"
#include "platform/console_messages.h"
#include "platform/fatal_error.h"

void ShowHelp() {
  std::vector<uint8_t> text(kWorkAreaSize);
  const size_t size = UnpackHelpText(kPackedHelpText, kPackedHelpTextSize, text.data(), text.size());
  const auto* begin = reinterpret_cast<const char*>(text.data());
  const std::string_view all(begin, size);
  // The first "?" is the pause mark; it is not printed.
  const size_t mark = std::min(all.find('?'), size);
  WriteStandardOutput(all.substr(0, mark));
  if (mark < size) {
    PressAnyKey();
    WriteStandardOutput(all.substr(mark + 1));
  }
  EndProgram(1);
}
