#include "archive/file_header.h"
#include "archive/format.h"
#include "asc/asc.h"
#include "asc/asc_model.h"
#include "asc/match_finder.h"
#include "coding/arithmetic_coder.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"
#include "driver/options.h"

namespace {

// One step of lazy evaluation: a match is deferred by a literal whenever the
// next position offers a longer one. Every position is searched once; the
// rest of a chosen match is inserted without searching.
void PackBody() {
  MatchFinder& finder = matchFinder;
  AscModel& model = ascModel;
  streams.outputTotal = 0;
  finder.Start();
  model.Reset();
  StartEncoding();
  const unsigned distanceLimit = static_cast<uint16_t>(Options.distanceLimit);
  finder.FindAndAdvance();
  while (finder.currentByte != kEndOfInput) {
    const unsigned byte = static_cast<unsigned>(finder.currentByte);
    const unsigned length = finder.matchLength;
    const unsigned distance = finder.matchDistance;
    // A 3-byte match far back costs more than its literals.
    if (length < kAscMinMatch || (length == kAscMinMatch && distance >= distanceLimit)) {
      finder.matchLength = 2;
      model.EncodeKind(AscKind::Literal);
      model.EncodeLiteral(byte);
      finder.FindAndAdvance();
      continue;
    }
    finder.FindAndAdvance();
    if (finder.matchLength > length) {
      model.EncodeKind(AscKind::Literal);
      model.EncodeLiteral(byte);
      continue;
    }
    finder.Skip(length - 2);
    model.EncodeKind(AscKind::Match);
    model.EncodeMatch(distance, length);
    finder.FindAndAdvance();
  }
  model.EncodeKind(AscKind::End);
  FinishEncoding();
  ReleaseAll();
}

}  // namespace

void PackAsc() {
  Header.type = kTypeAsc;
  Header.crc = 0xFFFFFFFF;
  streams.inputTotal = 0;
  RefillInput();
  PackBody();
}

uint32_t TrialPackAsc(uint16_t budget) {
  BeginTrial(budget);
  PackBody();
  EndTrial();
  return streams.outputTotal;
}
