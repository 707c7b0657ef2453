/*
 * Unpacks the built-in help text afresh for each use, either for its first line alone or for the
 * whole screen, after which the program ends.
 */
#include "driver/help_screen.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "coding/coding_streams.h"
#include "platform/console.h"
#include "platform/console_messages.h"
#include "platform/fatal_error.h"

namespace {

std::string UnpackedUsageText() {
  std::vector<uint8_t> text(kWorkAreaSize);
  const size_t size = UnpackHelpText(kPackedHelpText, kPackedHelpTextSize, text.data(), text.size());
  return std::string(reinterpret_cast<const char*>(text.data()), size);
}

}  // namespace

std::string UsageLine() {
  const std::string text = UnpackedUsageText();
  // Without a line end find gives npos, and substr then returns the whole text.
  return text.substr(0, text.find("\r\n"));
}

void ShowHelp(int exitCode) {
  const std::string text = UnpackedUsageText();
  const std::string_view all(text);
  const size_t size = all.size();
  // The first "?" is the pause mark; it is not printed.
  const size_t mark = std::min(all.find('?'), size);
  WriteStandardOutput(all.substr(0, mark));
  if (mark < size) {
    PressAnyKey();
    WriteStandardOutput(all.substr(mark + 1));
  }
  EndProgram(exitCode);
}
