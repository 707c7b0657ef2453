// Work memory for the methods' tables: one fixed arena handed out in
// 16-byte paragraphs upwards from a mark, released all at once.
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
};
extern CodecMemory codecMemory;

void MarkHeap();
// A block of the given paragraphs, aligned to 16 bytes; error 2 when the
// arena is exhausted. Contents are undefined.
void* Allocate(size_t paragraphs);
void ReleaseAll();

// Typed convenience: count elements of T, rounded up to whole paragraphs.
template <typename T>
T* AllocateArray(size_t count) {
  return static_cast<T*>(Allocate((count * sizeof(T) + kParagraph - 1) / kParagraph));
}
