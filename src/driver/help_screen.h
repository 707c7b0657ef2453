// The help screen and the packed form of its usage text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Unpacks the packed usage text into out and returns the number of bytes
// produced. Stops at the end code, at the end of the packed bytes, or when
// out is full; never reads or writes beyond the given sizes.
size_t UnpackHelpText(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outCapacity);

// Shows the usage text with its one pause (on a terminal) and ends the
// program with exitCode: 1 where the command line could not be used, 0
// where the help was asked for.
[[noreturn]] void ShowHelp(int exitCode);

// The usage text's first line, "Usage :  vark <command> ...", without its
// line end.
std::string UsageLine();

// The packed usage text, generated at build time from usage_text.txt.
extern const unsigned char kPackedHelpText[];
extern const unsigned int kPackedHelpTextSize;
