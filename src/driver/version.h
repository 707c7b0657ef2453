// The program's version, in one place: the banner and --version show it.
#pragma once
#include <string_view>

inline constexpr std::string_view kVarkVersion = "1.1g";
