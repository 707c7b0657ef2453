// The HSC method (type 0x22): an order-4 finite-context model with escapes
// and exclusions over the arithmetic coder. The packed stream is the bare
// coder output, ended by the model's end symbol. Every entry point runs on
// its own job and returns how the run ended.
#pragma once
#include <cstdint>

#include "coding/codec_job.h"

// Packs the job's input into its output. Presets the CRC register and zeroes
// inputTotal; afterwards outputTotal is the packed size and crc covers every
// byte read.
CodecResult PackHsc(CodecJob& job);

// Unpacks (or tests) one member from the input into the output. The caller
// has preset crc and zeroed outputTotal (CodecJob::Begin). Output stops at
// sizeLimit: a stream that would run past it ends the run as Damaged.
CodecResult UnpackHsc(CodecJob& job);

// Packs at most budget bytes of the input, counting instead of writing;
// outputTotal is then the packed size. The CRC register and inputTotal stay
// untouched.
CodecResult TrialHsc(CodecJob& job, uint16_t budget);
