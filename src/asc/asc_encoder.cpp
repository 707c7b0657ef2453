#include "asc/asc.h"
#include "asc/asc_model.h"
#include "asc/match_finder.h"
#include "coding/arithmetic_coder.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"

namespace {

// One step of lazy evaluation: a match is deferred by a literal whenever the
// next position offers a longer one. Every position is searched once; the
// rest of a chosen match is inserted without searching.
CodecResult PackBody(CodecJob& job) {
  MatchFinder finder;
  AscModel model;
  ArithmeticCoder& c = job.coder;
  job.streams.outputTotal = 0;
  finder.Start(job);
  model.Reset();
  StartEncoding(c);
  const unsigned distanceLimit = job.distanceLimit;
  finder.FindAndAdvance();
  while (finder.currentByte != kEndOfInput) {
    const unsigned byte = static_cast<unsigned>(finder.currentByte);
    const unsigned length = finder.matchLength;
    const unsigned distance = finder.matchDistance;
    // A 3-byte match far back costs more than its literals.
    if (length < kAscMinMatch || (length == kAscMinMatch && distance >= distanceLimit)) {
      finder.matchLength = 2;
      model.EncodeKind(c, AscKind::Literal);
      model.EncodeLiteral(c, byte);
      finder.FindAndAdvance();
      continue;
    }
    finder.FindAndAdvance();
    if (finder.matchLength > length) {
      model.EncodeKind(c, AscKind::Literal);
      model.EncodeLiteral(c, byte);
      continue;
    }
    finder.Skip(length - 2);
    model.EncodeKind(c, AscKind::Match);
    model.EncodeMatch(c, distance, length);
    finder.FindAndAdvance();
  }
  model.EncodeKind(c, AscKind::End);
  FinishEncoding(c);
  return CodecResult::Ok;
}

}  // namespace

// A run that stops gives its work memory back all the same.
CodecResult PackAsc(CodecJob& job) {
  MarkHeap(job.memory);
  const CodecResult result = CodecRun([&] {
    job.streams.crc = 0xFFFFFFFF;
    job.streams.inputTotal = 0;
    RefillInput(job.streams);
    return PackBody(job);
  });
  ReleaseAll(job.memory);
  return result;
}

CodecResult TrialPackAsc(CodecJob& job, uint16_t budget) {
  MarkHeap(job.memory);
  const CodecResult result = CodecRun([&] {
    BeginTrial(job.streams, budget);
    return PackBody(job);
  });
  EndTrial(job.streams);
  ReleaseAll(job.memory);
  return result;
}
