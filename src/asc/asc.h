// The ASC method: string matching over a 31,200-byte history with adaptive
// models and arithmetic coding. Every entry point runs on its own job and
// returns how the run ended.
#pragma once
#include <cstdint>

#include "coding/codec_job.h"

// Packs the job's input (from its start) onto its output. Presets the CRC
// register and zeroes inputTotal; afterwards outputTotal is the packed size,
// crc the running (not inverted) CRC of the input and inputTotal the bytes
// read.
CodecResult PackAsc(CodecJob& job);

// Packs at most budget bytes from the input's current position in trial
// mode; outputTotal is then the packed size. Writes nothing and touches
// neither the CRC register nor inputTotal.
CodecResult TrialPackAsc(CodecJob& job, uint16_t budget);

// Unpacks one member from the input (positioned at its first packed byte)
// through the window flushes, which checksum and write the bytes. The caller
// presets crc and zeroes outputTotal (CodecJob::Begin). Stops at sizeLimit:
// a stream that would go on past it, or that codes something no packer can
// produce, ends the run as Damaged.
CodecResult UnpackAsc(CodecJob& job);

namespace asc_detail {
// The two forms UnpackAsc picks between, for the tests that hold them to the
// same output: the portable one, and where the processor has them
// (HasBitInstructions), the one with the bit manipulation instructions.
CodecResult UnpackPortable(CodecJob& job);
bool HasBitInstructions();
CodecResult UnpackWithBitInstructions(CodecJob& job);
}  // namespace asc_detail
