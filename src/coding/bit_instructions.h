// Which of the processor's optional instructions the inner loops may use.
// Each loop that has a form built for them picks it once per run through
// these questions, and keeps a portable twin that gives the same results.
// Always false where the build has no such forms (coding/processor_forms.h).
#pragma once
#include "coding/processor_forms.h"

// The bit manipulation instructions (lzcnt, popcnt, bmi1, bmi2): counting
// leading or set bits takes one cycle and a shift takes any register.
bool HasBitInstructions();

// The carry-less multiply (pclmulqdq) with SSE2: the CRC folds 64 bytes per
// step instead of looking up 8.
bool HasCarrylessMultiply();

// The wide vectors (avx2, and a system that saves them): kernels of a
// loop's second form test 32 bytes at once.
bool HasWideVectors();
