#include "sfx/sfx_options.h"

#include "driver/program_state.h"
#include "platform/dos_names.h"
#include "platform/program_arguments.h"
#include "select/mask.h"

namespace {

// False for a letter that only the archiver knows.
bool TakeSwitch(const std::string& s, bool& list, bool& confirmed) {
  if (s.size() < 2) return false;  // "-" or "/" alone
  switch (s[1]) {
    case '-':
      // "--help" and its kin are options of other programs, not the end of
      // the switches before a name: taken so, the run would extract.
      if (s.size() > 2 && s[2] >= 'A' && s[2] <= 'Z') return false;
      Options.noMoreOptions = true;
      break;
    case 'P': Options.pauseScreens = true; break;
    case 'T': Options.test = true; break;
    case 'L': list = true; break;
    case 'F': Options.fullListing = true; break;
    case 'Q': Options.quiet = true; break;
    case 'E': Options.noPaths = true; break;
    case 'O': Options.overwriteAll = true; break;
    case 'D': Options.touch = true; break;
    case 'K': Options.keepGoing = true; break;
    case 'Y': confirmed = true; break;
    default: return false;
  }
  return true;
}

}  // namespace

SfxLine ParseSfxArguments(const std::vector<std::string>& arguments) {
  bool list = false;
  bool confirmed = false;
  bool usage = false;
  std::vector<std::string> masks;
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;  // names nothing
    // As for the archiver, "/" also begins every absolute host path.
    const bool isSwitch = !Options.noMoreOptions && IsSwitchArgument(argument);
    const std::string s = DosUpperCase(DosArgument(argument, isSwitch));
    if (isSwitch) {
      if (!TakeSwitch(s, list, confirmed)) usage = true;
    } else if (s.back() == '\\' || s.back() == ':') {
      Options.extractPath = s;
    } else {
      masks.push_back(s);  // "@..." too: the self-extractor reads no list files
    }
  }
  // The mask derivation depends on the command, known only now.
  Options.command = list ? CommandKind::List : CommandKind::Extract;
  if (masks.empty()) masks.emplace_back("*.*");
  for (const std::string& mask : masks) AddMask(mask, Options.includeMasks, Options.command);
  if (usage) return SfxLine{SfxCommand::Usage, confirmed};
  return SfxLine{list ? SfxCommand::List : SfxCommand::Extract, confirmed};
}
