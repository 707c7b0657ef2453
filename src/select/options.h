// The record of the command and all switches, filled by the program's
// command line and handed to the run it starts. It lives at the lowest
// layer that reads it: selection and the archive flows act on it as well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "select/mask_list.h"
#include "select/named_masks.h"

enum class CommandKind : uint8_t { None = 0, Add = 1, Extract = 2, Delete = 3, List = 4, Sfx = 5 };

struct OptionSet {
  CommandKind command = CommandKind::None;
  bool freshen = false;
  bool update = false;
  bool test = false;
  bool recurse = false;
  bool noPaths = false;
  bool fullListing = false;
  bool move = false;
  bool quiet = false;
  bool touch = false;
  bool anyAttribute = false;
  bool overwriteAll = false;
  bool pauseScreens = false;
  bool storeDirectories = false;
  bool noMoreOptions = false;
  bool keepGoing = false;  // k: reading searches past damaged members (salvage)
  uint8_t method = 0;  // 0, or the type byte 0x20 + digit of the first digit switch
  bool methodForced = false;
  int16_t searchDepth = 1024;
  int16_t distanceLimit = 8192;
  std::string archiveName;
  std::string extractPath;
  std::string tempFileName;
  MaskList includeMasks;
  MaskList excludeMasks;
  // The masks the user named, so that one that finds nothing is said.
  std::vector<NamedMask> namedMasks;
  size_t listFileLines = 0;  // lines taken from list files, which are bounded
};

// The temporary archive's file name.
inline constexpr const char* kTempArchiveName = "~VARK~.~1~";
