/*
 * Tells switches from host paths and turns slashes into backslashes; a switch keeps its first
 * character, so "/w/tmp" becomes "/w\tmp".
 */
#include "platform/program_arguments.h"

std::string DosArgument(std::string_view hostArgument, bool isSwitch) {
  std::string text(hostArgument);
  for (size_t i = isSwitch ? 1 : 0; i < text.size(); ++i) {
    if (text[i] == '/') text[i] = '\\';
  }
  return text;
}

bool IsSwitchArgument(std::string_view hostArgument) {
  if (hostArgument.empty()) return false;
  return hostArgument[0] == '-' || (hostArgument[0] == '/' && !NamesHostPath(hostArgument));
}
