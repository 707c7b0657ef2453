#include "driver/command_line.h"

#include <cstdint>

#include "coding/zq_format.h"
#include "driver/help_screen.h"
#include "driver/program_end.h"
#include "driver/program_state.h"
#include "driver/screen.h"
#include "driver/version.h"
#include "platform/program_arguments.h"
#include "select/mask.h"
#include "select/mask_arguments.h"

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

// The list file that ended the run, and whether it had been opened.
std::string failedListFile;
bool failedAfterOpen = false;

// A list-file name ("@...") is a host name and keeps its length; a mask is
// a text of at most 255 characters. A list file that cannot be read ends
// the run before anything is done.
void AddMaskText(const std::string& text, MaskKind kind) {
  const bool cut = !text.empty() && text[0] != '@' && text.size() > kMaxMaskLength;
  const MaskArgument added =
      AddMaskArgument(ProgramHost, Options, cut ? text.substr(0, kMaxMaskLength) : text, kind, ProgramBreakPoll());
  switch (added.status) {
    case MaskArgument::Status::Ok: break;
    case MaskArgument::Status::Interrupted: FatalError(ErrorCode::Interrupted);
    case MaskArgument::Status::CannotOpen:
    case MaskArgument::Status::CannotRead:
      failedListFile = added.listFile;
      failedAfterOpen = added.status == MaskArgument::Status::CannotRead;
      FatalError(ErrorCode::CantOpenListFile);
  }
  for (const std::string& warning : added.warnings) WriteWarning(warning);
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

ParseOutcome TakeSwitch(const std::string& s) {
  if (s.size() < 2) return ParseOutcome::Usage;  // "-" or "/" alone
  const std::string value = s.substr(2);
  switch (s[1]) {
    case 'H':
    case '?': return ParseOutcome::Help;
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
        WriteErrorLine("the w switch needs its folder right after it: -wFOLDER");
        return ParseOutcome::Usage;
      }
      Options.tempFileName = AddTrailingBackslash(value);
      break;
    case 'E': Options.noPaths = true; break;
    case 'K': Options.keepGoing = true; break;
    case 'A': Options.anyAttribute = true; break;
    case 'O': Options.overwriteAll = true; break;
    case 'C': ParseSwitchNumber(value, Options.searchDepth); break;
    case 'X': AddMaskText(value, MaskKind::Exclude); break;
    case 'T': Options.touch = true; break;
    case 'L': ParseSwitchNumber(value, Options.distanceLimit); break;
    default: return ParseOutcome::Usage;
  }
  return ParseOutcome::Run;
}

// A name where the command should stand ("vark all.zq report"): taken by its
// first letter it would run some command on an archive nobody meant.
bool LooksLikeAName(const std::string& s) {
  return s.size() > 1 && s.find_first_of(".\\") != std::string::npos;
}

// A mask argument was given (a list file counts, even one without lines):
// then no "*.*" stands in for the masks.
bool masksGiven = false;

ParseOutcome TakePlainArgument(const std::string& s) {
  if (Options.command == CommandKind::None) {
    if (LooksLikeAName(s)) return ParseOutcome::NotACommand;
    return TakeCommandLetter(s[0]) ? ParseOutcome::Run : ParseOutcome::Usage;
  }
  if (Options.archiveName.empty()) {
    Options.archiveName = s;
  } else if (Options.command == CommandKind::Extract && (s.back() == '\\' || s.back() == ':')) {
    Options.extractPath = s;
  } else {
    masksGiven = true;
    AddMaskText(s, MaskKind::Include);
  }
  return ParseOutcome::Run;
}

// "--" followed by a letter: an option in the long form. "--" alone (or
// before anything but a letter) stays the switch "-".
bool IsLongOption(const std::string& argument) {
  return argument.size() > 2 && argument[0] == '-' && argument[1] == '-' &&
         ((argument[2] >= 'a' && argument[2] <= 'z') || (argument[2] >= 'A' && argument[2] <= 'Z'));
}

ParseOutcome TakeLongOption(const std::string& argument) {
  const std::string name = UpperCase(argument);
  if (name == "--HELP") return ParseOutcome::Help;
  if (name == "--VERSION") return ParseOutcome::Version;
  return ParseOutcome::UnknownOption;
}

}  // namespace

std::string ListFileMessage() {
  return std::string(failedAfterOpen ? "Can't read list file " : "Can't open list file ") + failedListFile;
}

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

ParsedLine ParseArguments(const std::vector<std::string>& arguments) {
  masksGiven = false;
  for (const std::string& argument : arguments) {
    // The host can pass an empty argument, a DOS command tail cannot: it
    // names nothing, so it must not take the place of the archive name.
    if (argument.empty()) continue;
    ParseOutcome outcome;
    if (!Options.noMoreOptions && IsLongOption(argument)) {
      outcome = TakeLongOption(argument);
    } else {
      // On the host "/" also begins every absolute path: one that names an
      // existing entry or folder is a name, not a switch.
      const bool isSwitch = !Options.noMoreOptions && IsSwitchArgument(argument);
      const std::string s = UpperCase(DosArgument(argument, isSwitch));
      outcome = isSwitch ? TakeSwitch(s) : TakePlainArgument(s);
    }
    if (outcome != ParseOutcome::Run) return ParsedLine{outcome, argument};
  }
  if (!Options.recurse) Options.noPaths = true;
  AddDefaultExtension(Options.archiveName);
  // Not through AddMaskArgument: nobody named the default, so it is not
  // among the masks that must find something.
  if (!masksGiven) AddMask("*.*", Options.includeMasks, Options.command);
  // Host paths are longer than 79 characters, so the name is not cut.
  Options.tempFileName += kTempArchiveName;
  return ParsedLine{};
}

ParseOutcome ParseCommandLine(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const ParsedLine line = ParseArguments(arguments);
  switch (line.outcome) {
    case ParseOutcome::Run:
    case ParseOutcome::Help: return line.outcome;
    case ParseOutcome::Usage: ShowHelp(1);
    case ParseOutcome::Version:
      WriteMessage("vark " + std::string(kVarkVersion) + "\n");
      EndProgram(0);
    case ParseOutcome::UnknownOption:
      WriteErrorLine("unknown option " + line.argument);
      WriteStandardError(UsageLine() + "\n");
      EndProgram(1);
    case ParseOutcome::NotACommand:
      WriteErrorLine("unknown command " + line.argument + "; the command comes first: vark a ARC.ZQ files");
      EndProgram(1);
  }
  EndProgram(1);
}
