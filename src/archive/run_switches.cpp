#include "archive/run_switches.h"

PackingSwitches SwitchesOfRun(const OptionSet& options) {
  return PackingSwitches{options.method, options.methodForced, static_cast<uint16_t>(options.searchDepth),
                         static_cast<uint16_t>(options.distanceLimit)};
}
