// The per-byte steps of the HSC packer and unpacker (hsc/byte_steps.cpp),
// shared by the method's entry points; the model must have been set up
// with InitModel and the coder started.
#pragma once
#include <cstdint>

#include "coding/codec_job.h"
#include "hsc/context_store.h"  // kEndSymbol

// The general step: any byte, through the model as it is.
void EncodeHscByte(HscModel& s, uint8_t byte);
// Packs the rest of the input: the common byte (found in the longest
// context, which the previous one's successor names) with the loop's state
// in registers, every other through the general step. The same stream as
// EncodeHscByte byte by byte.
void EncodeHscInput(HscModel& s, CodingStreams& io);
// Codes the end: escapes from every context of the final history, then the
// end symbol at order -1.
void EncodeHscEnd(HscModel& s);
// Unpacks into io's output, a symbol at a time with the model updated after
// each, up to the end symbol; false when the stream goes on past limit
// bytes.
bool DecodeHscOutput(HscModel& s, CodingStreams& io, uint32_t limit);

// Both loops built for the bit manipulation instructions too (and the wide
// vectors, for their later contexts), for where HscBitInstructionsRun says
// they run.
bool HscBitInstructionsRun();
void EncodeHscInputWithBitInstructions(HscModel& s, CodingStreams& io);
bool DecodeHscOutputWithBitInstructions(HscModel& s, CodingStreams& io, uint32_t limit);

// PackHsc on a model of the caller's, which keeps what the run left in it
// (its rare events, its store) for inspection.
CodecResult PackHsc(CodecJob& job, HscModel& model);
