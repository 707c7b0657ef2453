// How many threads pack or test members: VARK_THREADS=N sets it (1: one
// member after another), by default as many as the machine has cores.
#pragma once

unsigned WorkerThreads();
