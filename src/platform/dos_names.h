// DOS name rules the file services emulate on the host: upper-casing,
// which names are valid 8.3 names, and 8.3 pattern matching.
#pragma once
#include <string>
#include <string_view>

// "a" to "z" only, as DOS upper-cases names.
std::string DosUpperCase(std::string_view text);
// The same towards lower case: the host name of an entry the program
// creates, since DOS names carry no case.
std::string DosLowerCase(std::string_view text);

// 1-8 characters, optionally "." and 1-3 more; no blank, control character
// or character DOS refuses in a name. "." and ".." are not 8.3 names.
bool IsDosName(std::string_view name);
