// The job the codec test programs run on, and short names for its parts.
#pragma once
#include "coding/codec_job.h"

CodecJob& TestJob();
inline CodingStreams& streams = TestJob().streams;
inline ArithmeticCoder& coder = TestJob().coder;
