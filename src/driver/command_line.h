// The command line: turns the program's arguments into the global Options.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Fills Options from argv[1..argc-1]; shows the help screen (and does not
// return) at the first unknown command letter or switch, and at a w switch
// without its folder (after a line on standard error). "*.*" stands in for
// the masks only when no mask argument was given: a list file without lines
// selects nothing.
void ParseCommandLine(int argc, char** argv);

// The parser proper, on the arguments without the program name. Returns
// false where the help screen is due; the arguments after that one are not
// looked at and the after-parsing steps are not run.
bool ParseArguments(const std::vector<std::string>& arguments);

// "a".."z" lowered by 0x20; every other byte kept.
std::string UpperCase(std::string_view text);
// Appends ".ZQ" unless the name part already has an extension.
void AddDefaultExtension(std::string& name);
// The path itself if it ends in "\" or ":", else path + "\".
std::string AddTrailingBackslash(std::string_view path);

