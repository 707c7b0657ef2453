// Mask arguments of the command line: a plain mask, or "@" + the name of a
// list file whose lines are masks.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "select/mask_list.h"

// The masks all list files of a run may give; far above real use, and a
// bound on the memory a mistaken list file (a huge log) can take.
inline constexpr size_t kMaxListMasks = 1000000;

// "@NAME" reads the text file NAME: each line is upper-cased ("a" to "z"),
// cut to 255 characters (a warning counts the lines cut) and given to
// AddMask as it stands (an empty line gives ".", a line beginning with "@"
// is an ordinary mask). A list file without lines adds nothing, and says so.
// Fatal error 13, naming the file, when it cannot be opened, is no regular
// file or pipe, cannot be read, or brings the run's masks from list files
// past kMaxListMasks: without its masks the command would act on other
// files than the ones listed. A break while it is read is fatal error 27.
// Any other text goes to AddMask directly.
void AddMaskArgument(std::string_view text, MaskList& list);

// The message of error 13: "Can't open list file NAME", or "Can't read list
// file NAME" for a file that opened.
std::string ListFileMessage();
