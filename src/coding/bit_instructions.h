// Whether the processor has the bit manipulation instructions (lzcnt, bmi1,
// bmi2): the codecs' inner loops come in a second form built for them,
// where counting leading bits takes one cycle and a shift takes any
// register. Both forms produce the same output. Always false where the
// build has no such forms (coding/processor_forms.h).
#pragma once
#include "coding/processor_forms.h"

bool HasBitInstructions();

// Whether it has the wide vectors (avx2, and a system that saves them),
// which the second form of a loop may use as well: the processors with the
// bit instructions have them.
bool HasWideVectors();
