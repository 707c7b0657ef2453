#include "hsc/hsc_codec.h"

#include "coding/arithmetic_coder.h"
#include "coding/bit_instructions.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"
#include "hsc/context_store.h"
#include "hsc/hsc.h"

namespace {

bool UseBitInstructions() {
  static const bool kBitInstructions = HscBitInstructionsRun();  // asked once, then only read
  return kBitInstructions;
}

CodecResult PackBody(CodecJob& job, HscModel& s) {
  CodingStreams& io = job.streams;
  io.outputTotal = 0;
  InitModel(s, job);
  StartEncoding(job.coder);
  (UseBitInstructions() ? EncodeHscInputWithBitInstructions : EncodeHscInput)(s, io);
  EncodeHscEnd(s);
  FinishEncoding(job.coder);
  return CodecResult::Ok;
}

CodecResult UnpackBody(CodecJob& job, HscModel& s) {
  CodingStreams& io = job.streams;
  RefillInput(io);
  InitModel(s, job);
  StartDecoding(s.decoder, io);
  // A damaged stream may never decode its end symbol; the member's size
  // bounds what it can produce.
  const bool damaged = !(UseBitInstructions() ? DecodeHscOutputWithBitInstructions : DecodeHscOutput)(s, io, io.sizeLimit);
  EndDecoding(s.decoder);
  FlushUnpacked(io);
  return damaged ? CodecResult::Damaged : CodecResult::Ok;
}

// Each run has a model of its own; its tables come from the job's work
// memory, which is given back however the run ends.
template <typename Body>
CodecResult RunWithModel(CodecJob& job, Body&& body) {
  MarkHeap(job.memory);
  HscModel model;
  const CodecResult result = CodecRun([&] { return body(model); });
  ReleaseAll(job.memory);
  return result;
}

}  // namespace

bool HscBitInstructionsRun() { return HasBitInstructions() && HasWideVectors(); }

CodecResult PackHsc(CodecJob& job, HscModel& model) {
  MarkHeap(job.memory);
  const CodecResult result = CodecRun([&] {
    job.streams.crc = 0xFFFFFFFF;
    job.streams.inputTotal = 0;
    RefillInput(job.streams);
    return PackBody(job, model);
  });
  ReleaseAll(job.memory);
  return result;
}

CodecResult PackHsc(CodecJob& job) {
  HscModel model;
  return PackHsc(job, model);
}

CodecResult UnpackHsc(CodecJob& job) {
  return RunWithModel(job, [&](HscModel& s) { return UnpackBody(job, s); });
}

CodecResult TrialHsc(CodecJob& job, uint16_t budget) {
  const CodecResult result = RunWithModel(job, [&](HscModel& s) {
    BeginTrial(job.streams, budget);
    return PackBody(job, s);
  });
  EndTrial(job.streams);
  return result;
}
