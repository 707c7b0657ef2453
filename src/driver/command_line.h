// The command line: turns the program's arguments into the global Options.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// What the arguments ask for. Parsing stops at the first argument that is
// not Run: the arguments after it are not looked at and the after-parsing
// steps are not run.
enum class ParseOutcome {
  Run,            // Options are filled: run the command
  Usage,          // an unknown command letter or switch: the help screen, exit 1
  Help,           // --help, -h, -?: the help screen after the banner, exit 0
  Version,        // --version
  UnknownOption,  // "--" and a letter, but no option of ours
  NotACommand,    // a first plain argument longer than a letter that holds ".", "/" or "\"
};
struct ParsedLine {
  ParseOutcome outcome = ParseOutcome::Run;
  std::string argument;  // the argument as given, for UnknownOption and NotACommand
};

// The parser proper, on the arguments without the program name.
ParsedLine ParseArguments(const std::vector<std::string>& arguments);

// Fills Options from argv[1..argc-1] and returns Run or Help. Ends the
// program itself otherwise, with nothing done: the help screen for Usage
// (exit 1; also for a w switch without its folder, after a line on standard
// error), the version line (exit 0), or one error line on standard error
// (with the usage line after an unknown option; exit 1). "*.*" stands in
// for the masks only when no mask argument was given: a list file without
// lines selects nothing.
ParseOutcome ParseCommandLine(int argc, char** argv);

// "a".."z" lowered by 0x20; every other byte kept.
std::string UpperCase(std::string_view text);
// Appends ".ZQ" unless the name part already has an extension.
void AddDefaultExtension(std::string& name);
// The path itself if it ends in "\" or ":", else path + "\".
std::string AddTrailingBackslash(std::string_view path);

