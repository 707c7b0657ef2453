// The command-line parser on arbitrary arguments: the input is split at NUL
// bytes (program arguments cannot hold one). List files ("@name", "x@name")
// are read from a private folder that holds two small ones, so the fuzzer
// reaches the list-file reader without ever opening a host file of its
// choosing (a device or a pipe could block it). A list file that is not
// there ends the parse with its fatal error, which the target expects.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "fuzz_target.h"
#include "select/mask.h"
#include "select/mask_use.h"
#include "select/options.h"
#include "support/test_hooks.h"

namespace {

std::filesystem::path listFolder;

void RemoveListFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(listFolder, ignored);
}

void MakeListFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vark-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  listFolder = pattern;
  std::atexit(RemoveListFolder);
  std::ofstream(listFolder / "L") << "*.c\r\nsrc\\\n\n" << std::string(300, 'x') << "\n@l\n";
  std::ofstream(listFolder / "LIST.TXT") << "*t*.*n\r\n?.?\r";
}

// A list-file argument keeps only a plain name after the "@", which then
// refers to the private folder.
bool ConfineListFile(std::string& argument) {
  const size_t at = argument.find('@');
  if (at == std::string::npos) return true;
  const std::string name = argument.substr(at + 1);
  if (name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..") return false;
  argument = argument.substr(0, at + 1) + (listFolder / name).string();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (listFolder.empty()) MakeListFolder();
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  for (std::string& argument : arguments)
    if (!ConfineListFile(argument)) return 0;

  Options = OptionSet{};
  ForgetNamedMasks();
  try {
    if (ParseArguments(arguments).outcome != ParseOutcome::Run) return 0;
  } catch (const FatalErrorThrown& error) {
    // A list file that is not there; nothing else may end the parse.
    if (error.code != ErrorCode::CantOpenListFile) std::abort();
    return 0;
  }
  // What the parser accepted must be usable by the matcher.
  for (const std::string& mask : Options.includeMasks) {
    MatchMask("SRC\\UTIL\\MAIN.C", mask);
    MatchMask(AddDot(mask), mask);
  }
  for (const std::string& mask : Options.excludeMasks) MatchMask("A.", mask);
  return 0;
}
