// The self-extractor's own screen texts.
#pragma once
#include <string_view>

inline constexpr std::string_view kSfxBanner =
    "VARKSFX v1.1f  Copyright (c) 2026 the VARK developers\n"
    "Questions and reports: the VARK project pages\n"
    "\n";

// Stored with CR LF as one block; written to standard output.
inline constexpr std::string_view kSfxUsage =
    "Usage:  SFX [/|-<switch>] [mask..] [path\\]\r\n"
    "\r\n"
    "Switches:\r\n"
    "\r\n"
    "\tt  - test files\t\t\tl  - list sfx contents\r\n"
    "\tf  - full listing\t\te  - don't use path\r\n"
    "\tq  - quiet work\t\t\td  - touch files\r\n"
    "\t-  - no further options\t\to  - overwrite existing files\r\n"
    "\tp  - pause after screenfull\ty  - extract without asking\r\n"
    "\tk  - keep going past damaged members\r\n"
    "\r\n"
    "\tpath - extraction path (MUST ends with \\ or :)\r\n";

inline constexpr std::string_view kSfxQuestion = "Proceed with extraction(y/n)?";
// Standard error, when nobody can answer the question.
inline constexpr std::string_view kSfxNoTerminal = "no terminal to answer; run with -y";
inline constexpr std::string_view kSfxPausePrompt = "Press any key...";
// Takes a prompt off the line: back to its start, 16 blanks, back again.
inline constexpr std::string_view kSfxEraseLine = "\r                \r";
