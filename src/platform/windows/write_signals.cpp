#include "platform/write_signals.h"

// Windows has no signal for a closed pipe or a size limit: the write fails
// and is reported.
void IgnoreWriteFailureSignals() {}
