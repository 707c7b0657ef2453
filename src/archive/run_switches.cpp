/*
 * Copies the packing choices from the global Options, narrowing two of them to 16 bits.
 */
#include "archive/run_switches.h"

#include "select/options.h"

PackingSwitches SwitchesOfRun() {
  return PackingSwitches{Options.method, Options.methodForced, static_cast<uint16_t>(Options.searchDepth),
                         static_cast<uint16_t>(Options.distanceLimit)};
}
