// The packing switches of the program's run, as the add flows hand them to
// the method choice (archive/member_packing.h).
#pragma once
#include "archive/member_packing.h"

PackingSwitches SwitchesOfRun();
