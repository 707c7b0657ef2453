// The packing switches of a run's options, as the add flows hand them to
// the method choice (archive/member_packing.h).
#pragma once
#include "archive/member_packing.h"
#include "select/options.h"

PackingSwitches SwitchesOfRun(const OptionSet& options);
