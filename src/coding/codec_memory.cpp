#include "coding/codec_memory.h"

#include "coding/coding_streams.h"

// The arena is fixed, so the heap top at a mark is wherever the last run
// left it; a mark on a released arena starts at its beginning.
void MarkHeap(CodecMemory& memory) { memory.mark = memory.top; }

void* Allocate(CodecMemory& memory, size_t paragraphs) {
  if (paragraphs > memory.end - memory.top) throw CodecStop{CodecResult::OutOfMemory};
  void* block = memory.arena + memory.top * kParagraph;
  memory.top += paragraphs;
  return block;
}

void ReleaseAll(CodecMemory& memory) { memory.top = memory.mark; }
