#include "coding/codec_memory.h"

#include "driver/fatal_error.h"

CodecMemory codecMemory;

namespace {
alignas(64) unsigned char arena[kArenaParagraphs * kParagraph];
}

// The arena is fixed, so the heap top at a mark is wherever the last run
// left it; a mark on a released arena starts at its beginning.
void MarkHeap() { codecMemory.mark = codecMemory.top; }

void* Allocate(size_t paragraphs) {
  if (paragraphs > codecMemory.end - codecMemory.top) FatalError(ErrorCode::NotEnoughMemory);
  void* block = arena + codecMemory.top * kParagraph;
  codecMemory.top += paragraphs;
  return block;
}

void ReleaseAll() { codecMemory.top = codecMemory.mark; }
