// Which processor-specific forms of the codecs' inner loops this build
// has. Each such loop also has a portable form, the only one built for
// other processors, and both give the same bytes. The CMake option
// VARK_PORTABLE builds the portable forms alone, so that an x86-64 machine
// runs (and its tests check) what every other processor runs. A new
// specific form is guarded by a macro of its own here and keeps its
// portable twin.
#pragma once

#if defined(__x86_64__) && !defined(VARK_PORTABLE)
// SSE2 is part of every x86-64 processor: its forms are taken at compile
// time.
#define VARK_SSE2_FORMS 1
// lzcnt, popcnt, bmi1 and bmi2 are not: a loop gets a second copy built
// for them (marked VARK_FOR_BIT_INSTRUCTIONS), run when
// HasBitInstructions() (coding/bit_instructions.h) says the processor has
// them.
#define VARK_BIT_INSTRUCTION_FORMS 1
#define VARK_FOR_BIT_INSTRUCTIONS [[gnu::target("bmi,bmi2,lzcnt,popcnt")]]
// Nor is pclmulqdq: the CRC's folding (marked VARK_FOR_CARRYLESS_MULTIPLY)
// runs when HasCarrylessMultiply() says the processor has it.
#define VARK_CARRYLESS_FORMS 1
#define VARK_FOR_CARRYLESS_MULTIPLY [[gnu::target("pclmul")]]
// Nor is avx2, which needs the system's support too: kernels built for it
// (marked VARK_FOR_WIDE_VECTORS) serve only a loop's second form, which
// then runs where HasWideVectors() says they do as well.
#define VARK_WIDE_VECTOR_FORMS 1
#define VARK_FOR_WIDE_VECTORS gnu::target("avx2")
#else
#define VARK_SSE2_FORMS 0
#define VARK_BIT_INSTRUCTION_FORMS 0
#define VARK_FOR_BIT_INSTRUCTIONS
#define VARK_CARRYLESS_FORMS 0
#define VARK_FOR_CARRYLESS_MULTIPLY
#define VARK_WIDE_VECTOR_FORMS 0
#endif

// The hot loops' small pieces are forced inline for speed; a build for
// size (the self-extractor's, -Os) leaves them to the compiler, which
// keeps the pieces it inlines in many places out of line.
#if defined(__OPTIMIZE_SIZE__)
#define VARK_HOT_INLINE
#else
#define VARK_HOT_INLINE gnu::always_inline
#endif
