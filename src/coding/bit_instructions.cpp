/*
 * Asks the processor through cpuid which optional instruction groups it has, and answers false
 * where the build carries no forms for them. Nothing is kept between calls, so each question
 * repeats its queries.
 */
#include "coding/bit_instructions.h"

#if VARK_BIT_INSTRUCTION_FORMS || VARK_CARRYLESS_FORMS || VARK_WIDE_VECTOR_FORMS
#include <cpuid.h>
#endif

bool HasBitInstructions() {
#if VARK_BIT_INSTRUCTION_FORMS
  unsigned a, b, c, d;
  if (__get_cpuid(0x80000001, &a, &b, &c, &d) == 0 || (c & (1u << 5)) == 0) return false;  // lzcnt
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & (1u << 23)) == 0) return false;           // popcnt
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & (1u << 3)) != 0 && (b & (1u << 8)) != 0;  // bmi1, bmi2
#else
  return false;
#endif
}

bool HasCarrylessMultiply() {
#if VARK_CARRYLESS_FORMS
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & (1u << 1)) != 0;  // pclmulqdq; SSE2 is always there
#else
  return false;
#endif
}

bool HasWideVectors() {
#if VARK_WIDE_VECTOR_FORMS
  unsigned a, b, c, d;
  // This test must come before the asm below: without the bit set, xgetbv is an invalid
  // instruction and faults.
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & (1u << 27)) == 0) return false;  // the system saves vector state
  unsigned saved, high;
  asm("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
  // Both bits are needed: a saved value of 3 leaves 2 after the mask and is refused.
  if ((saved & 6u) != 6u) return false;  // ... the wide registers among it
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & (1u << 5)) != 0;  // avx2
#else
  return false;
#endif
}
