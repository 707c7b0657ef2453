// On Windows a leading "/" makes a switch, as on DOS: an absolute path
// begins with a drive or "\".
#include "platform/program_arguments.h"

bool NamesHostPath(std::string_view) { return false; }
