// The codec job the archive flows run their members through, one at a time,
// on the program's file handles; and the one place where a codec's result
// becomes the program's fatal error.
#pragma once
#include <cstdint>

#include "coding/codec_job.h"
#include "platform/dos_types.h"

CodecJob& MemberJob();

// Points MemberJob() at the handles for its next run, with the member's size
// as its limit; the CRC register and the counts stay as they are.
CodecJob& MemberJobOn(Handle input, Handle output, uint32_t size);

// Raises the fatal error a stopped run stands for: a read failure error 3,
// a write failure error 4, a break error 27, exhausted work memory error 2.
// Ok and Damaged return: a damaged member is the caller's to report.
void RaiseOnFailure(CodecResult result);
