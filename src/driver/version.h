// The program's version, in one place: the banner and --version show it.
// It is the library's (vark/version.h), in its display form.
#pragma once
#include <string_view>

#include "vark/version.h"

inline constexpr std::string_view kVarkVersion = vark::kVersionText;
