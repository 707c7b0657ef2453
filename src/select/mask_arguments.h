// Mask arguments of the command line: a plain mask, or "@" + the name of a
// list file whose lines are masks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/break_signal.h"
#include "platform/host.h"
#include "select/named_masks.h"
#include "select/options.h"

// The masks all list files of a run may give; far above real use, and a
// bound on the memory a mistaken list file (a huge log) can take.
inline constexpr size_t kMaxListMasks = 1000000;

struct MaskArgument {
  enum class Status : uint8_t {
    Ok,
    CannotOpen,   // the list file cannot be opened, or is no regular file or pipe
    CannotRead,   // it opened, but cannot be read, or brings too many masks
    Interrupted,  // a break came while it was read
  };
  Status status = Status::Ok;
  std::string listFile;  // the list file's name, for the message of a failure
  // What the reading of a list file found to say: lines cut, no line at all.
  std::vector<std::string> warnings;
};

// Adds a mask argument to the options' list of that kind. "@NAME" reads the
// text file NAME: each line is upper-cased ("a" to "z"), cut to 255
// characters (a warning counts the lines cut) and added as it stands (an
// empty line gives ".", a line beginning with "@" is an ordinary mask). A
// list file without lines adds nothing, and says so. A list file that cannot
// be opened, is no regular file or pipe, cannot be read, or brings the run's
// masks from list files past kMaxListMasks fails: without its masks the
// command would act on other files than the ones listed (the host's reason
// is kept in host.failure). A break ends the reading at once, also while a
// pipe waits. Any other text is added directly.
MaskArgument AddMaskArgument(Host& host, OptionSet& options, std::string_view text, MaskKind kind,
                             BreakPoll breakPoll);
