// A closed pipe and a file-size limit would end the program by a signal,
// without any cleanup. Ignored, the write fails and is reported instead.
#pragma once

void IgnoreWriteFailureSignals();
