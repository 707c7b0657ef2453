// Mask arguments of the command line: a plain mask, or "@" + the name of a
// list file whose lines are masks.
#pragma once
#include <string>
#include <string_view>

#include "select/mask_list.h"

// "@NAME" reads the text file NAME: each line is upper-cased ("a" to "z"),
// cut to 255 characters and given to AddMask as it stands (an empty line
// gives ".", a line beginning with "@" is an ordinary mask). A list file
// that cannot be opened is fatal error 13, naming it: without its masks
// the command would act on other files than the ones listed. Any other text
// goes to AddMask directly.
void AddMaskArgument(std::string_view text, MaskList& list);

// The list file that could not be opened, for the message of error 13.
const std::string& UnopenedListFile();
