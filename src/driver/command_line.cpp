#include "driver/command_line.h"

#include <cstdint>

#include "coding/zq_format.h"
#include "driver/help_screen.h"
#include "platform/console.h"
#include "platform/program_arguments.h"
#include "select/mask.h"
#include "select/mask_arguments.h"
#include "select/mask_use.h"
#include "select/options.h"

namespace {

// Optional sign, then decimal digits or "$" and hex digits. Only 1..32767
// is usable; anything else leaves the field alone.
bool ParseSwitchNumber(std::string_view text, int16_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;
  // Saturate instead of overflowing: any digit string of any length is only
  // ever compared against the valid range.
  constexpr uint32_t kBeyondRange = 32768;
  uint32_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > kBeyondRange) magnitude = kBeyondRange;
  }
  if (negative || magnitude < 1 || magnitude > 32767) return false;
  value = static_cast<int16_t>(magnitude);
  return true;
}

// A list-file name ("@...") is a host name and keeps its length; a mask is
// a text of at most 255 characters.
void AddMaskText(const std::string& text, MaskList& list) {
  if (!text.empty() && text[0] != '@' && text.size() > kMaxMaskLength) {
    AddMaskArgument(text.substr(0, kMaxMaskLength), list);
  } else {
    AddMaskArgument(text, list);
  }
}

bool TakeCommandLetter(char letter) {
  switch (letter) {
    case 'A': Options.command = CommandKind::Add; break;
    case 'F': Options.command = CommandKind::Add; Options.freshen = true; break;
    case 'U': Options.command = CommandKind::Add; Options.update = true; break;
    case 'E': Options.command = CommandKind::Extract; break;
    case 'X': Options.command = CommandKind::Extract; Options.recurse = true; break;
    case 'T': Options.command = CommandKind::Extract; Options.test = true; break;
    case 'D': Options.command = CommandKind::Delete; break;
    case 'L': Options.command = CommandKind::List; break;
    case 'S': Options.command = CommandKind::Sfx; break;
    default: return false;
  }
  return true;
}

bool TakeSwitch(const std::string& s) {
  if (s.size() < 2) return false;  // "-" or "/" alone
  const std::string value = s.substr(2);
  switch (s[1]) {
    case '0':
    case '1':
    case '2':
      if (Options.method == 0) {
        Options.method = static_cast<uint8_t>(0x20 + (s[1] - '0'));
        Options.methodForced = true;
      } else {
        Options.methodForced = false;  // two digit switches: try both methods
      }
      break;
    case '-': Options.noMoreOptions = true; break;
    case 'R': Options.recurse = true; break;
    case 'P': Options.pauseScreens = true; break;
    case 'D': Options.storeDirectories = true; break;
    case 'F': Options.fullListing = true; break;
    case 'M': Options.move = true; break;
    case 'Q': Options.quiet = true; break;
    case 'W':
      // "-w" alone is most likely "-w FOLDER" with a blank: the folder would
      // become the archive's name. On the host the root is no folder to write in.
      if (value.empty()) {
        WriteHostReason("the w switch needs its folder right after it: -wFOLDER");
        return false;
      }
      Options.tempFileName = AddTrailingBackslash(value);
      break;
    case 'E': Options.noPaths = true; break;
    case 'A': Options.anyAttribute = true; break;
    case 'O': Options.overwriteAll = true; break;
    case 'C': ParseSwitchNumber(value, Options.searchDepth); break;
    case 'X': AddMaskText(value, Options.excludeMasks); break;
    case 'T': Options.touch = true; break;
    case 'L': ParseSwitchNumber(value, Options.distanceLimit); break;
    default: return false;
  }
  return true;
}

// A mask argument was given (a list file counts, even one without lines):
// then no "*.*" stands in for the masks.
bool masksGiven = false;

bool TakePlainArgument(const std::string& s) {
  if (Options.command == CommandKind::None) return TakeCommandLetter(s[0]);
  if (Options.archiveName.empty()) {
    Options.archiveName = s;
  } else if (Options.command == CommandKind::Extract && (s.back() == '\\' || s.back() == ':')) {
    Options.extractPath = s;
  } else {
    masksGiven = true;
    AddMaskText(s, Options.includeMasks);
  }
  return true;
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return result;
}

void AddDefaultExtension(std::string& name) {
  const size_t last = name.find_last_of(".\\:");
  if (last != std::string::npos && name[last] == '.') return;
  name += ".ZQ";
}

std::string AddTrailingBackslash(std::string_view path) {
  std::string result(path);
  if (result.empty() || (result.back() != '\\' && result.back() != ':')) result += '\\';
  return result;
}

bool ParseArguments(const std::vector<std::string>& arguments) {
  masksGiven = false;
  for (const std::string& argument : arguments) {
    // The host can pass an empty argument, a DOS command tail cannot: it
    // names nothing, so it must not take the place of the archive name.
    if (argument.empty()) continue;
    // On the host "/" also begins every absolute path: one that names an
    // existing entry or folder is a name, not a switch.
    const bool isSwitch = !Options.noMoreOptions && IsSwitchArgument(argument);
    const std::string s = UpperCase(DosArgument(argument, isSwitch));
    if (!(isSwitch ? TakeSwitch(s) : TakePlainArgument(s))) return false;
  }
  if (!Options.recurse) Options.noPaths = true;
  AddDefaultExtension(Options.archiveName);
  if (!masksGiven) {
    AddMaskText("*.*", Options.includeMasks);
    ForgetNamedMasks();  // nobody named the default
  }
  // Host paths are longer than 79 characters, so the name is not cut.
  Options.tempFileName += kTempArchiveName;
  return true;
}

void ParseCommandLine(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  if (!ParseArguments(arguments)) ShowHelp();
}
