// The program's own wildcard rules and the text helpers that bring masks
// and names into a comparable form. Masks and names are upper case and use
// "\" as the directory separator; they are compared byte for byte.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "select/mask_list.h"
#include "select/options.h"

// A mask entry holds at most this many characters; longer texts are cut.
inline constexpr size_t kMaxMaskLength = 255;

// True when the whole name matches the whole mask: "*" stands for any run of
// characters ("\" and "." included, possibly empty), "?" for one character
// or none; every other character must be equal. No limit on wildcards.
bool MatchMask(std::string_view name, std::string_view mask);

struct PathParts {
  std::string dir;   // up to and including the last "\" or ":"; may be empty
  std::string name;  // the rest; may be empty
};
PathParts SplitPath(std::string_view text);

// Appends "." when the name part holds no "."; "" gives ".".
std::string AddDot(std::string_view text);

bool HasWildcard(std::string_view text);

// Normalises a mask ("SUB\" -> "SUB\*.*", otherwise AddDot) and appends it.
// By the command, a derived mask dir + "*\" + name, which finds the name
// part in every subdirectory, is appended before it: never for the add
// commands, always for l, and for e, x, t, d and s when the mask holds a
// wildcard.
void AddMask(std::string_view text, MaskList& list, CommandKind command);
