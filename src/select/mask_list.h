// The ordered list of masks that the command line and list files collect.
#pragma once
#include <string>
#include <vector>

using MaskList = std::vector<std::string>;
