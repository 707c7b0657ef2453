// Host program arguments in the DOS form the parser expects.
#pragma once
#include <string>
#include <string_view>

// Every "/" becomes "\" (DOS names cannot hold "/", so nothing is lost),
// except the leading "/" that marks a switch.
std::string DosArgument(std::string_view hostArgument, bool isSwitch);
