// Work memory for the methods' tables: one fixed arena per job, handed out
// in 16-byte paragraphs upwards from a mark, released all at once.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr size_t kParagraph = 16;
// Large enough for the largest method (HSC: 21,036 paragraphs).
inline constexpr size_t kArenaParagraphs = 24576;

struct CodecMemory {
  size_t mark = 0;  // in paragraphs from the arena start
  size_t top = 0;
  size_t end = kArenaParagraphs;
  alignas(64) unsigned char arena[kArenaParagraphs * kParagraph];
};

void MarkHeap(CodecMemory& memory);
// A block of the given paragraphs, aligned to 16 bytes; a run that asks for
// more than is left stops with OutOfMemory. Contents are undefined.
void* Allocate(CodecMemory& memory, size_t paragraphs);
void ReleaseAll(CodecMemory& memory);

// Typed convenience: count elements of T, rounded up to whole paragraphs.
template <typename T>
T* AllocateArray(CodecMemory& memory, size_t count) {
  return static_cast<T*>(Allocate(memory, (count * sizeof(T) + kParagraph - 1) / kParagraph));
}
