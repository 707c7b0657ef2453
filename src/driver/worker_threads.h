// How many threads pack or test members: VARK_THREADS=N sets it (1: one
// member after another), by default as many as the CPUs the process may
// use (its affinity mask and CPU quota).
#pragma once

unsigned WorkerThreads();
