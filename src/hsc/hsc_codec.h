// The per-byte steps of the HSC packer and unpacker, shared by the method's
// entry points; the model must have been set up with InitModel and the coder
// started.
#pragma once
#include <cstdint>

#include "coding/codec_job.h"
#include "hsc/context_store.h"  // kEndSymbol

void EncodeHscByte(HscModel& s, uint8_t byte);
// The same steps built for the bit manipulation instructions, for where
// HasBitInstructions (coding/bit_instructions.h) says they run.
void EncodeHscByteWithBitInstructions(HscModel& s, uint8_t byte);
unsigned DecodeHscSymbolWithBitInstructions(HscModel& s);
// Codes the end: escapes from every context of the final history, then the
// end symbol at order -1.
void EncodeHscEnd(HscModel& s);
// A decoded byte, with the model updated, or kEndSymbol.
unsigned DecodeHscSymbol(HscModel& s);

// PackHsc on a model of the caller's, which keeps what the run left in it
// (its rare events, its store) for inspection.
CodecResult PackHsc(CodecJob& job, HscModel& model);
