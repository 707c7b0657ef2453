#include "platform/program_arguments.h"

std::string DosArgument(std::string_view hostArgument, bool isSwitch) {
  std::string text(hostArgument);
  for (size_t i = isSwitch ? 1 : 0; i < text.size(); ++i) {
    if (text[i] == '/') text[i] = '\\';
  }
  return text;
}
