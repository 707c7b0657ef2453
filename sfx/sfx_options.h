// The self-extractor's command line: "SFX [/|-<switch>] [mask..] [path\]".
#pragma once
#include <string>
#include <vector>

enum class SfxCommand { Extract, List, Usage };

struct SfxLine {
  SfxCommand command = SfxCommand::Extract;
  bool confirmed = false;  // switch y: extract without the question
};

// Fills the program's Options (test, fullListing, quiet, noPaths, overwriteAll,
// touch, pauseScreens, keepGoing, noMoreOptions, extractPath, includeMasks; command List
// or Extract) from the arguments without the program name. An unknown switch
// gives Usage, whatever follows it.
SfxLine ParseSfxArguments(const std::vector<std::string>& arguments);
