// The memory of the work done ahead of the main thread: taken from the host
// once, reused member after member and given back when the crew ends. What
// a run holds is then what it counts; memory freed by many threads, member
// after member, would stay with the allocator instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// One block for the bytes unpacked ahead, shared out in the order members
// are posted and taken back in that order: a ring.
class AheadRing {
 public:
  // The block of `capacity` bytes; false when the host cannot give it.
  bool Reserve(size_t capacity);
  void Free();
  size_t capacity() const { return capacity_; }
  // Room for `size` bytes in one piece; nullptr while not as much is free
  // (always room, up to the capacity, when nothing is taken).
  uint8_t* Take(size_t size);
  // Gives back the room taken first of those still taken.
  void GiveBackOldest();

 private:
  struct Span {
    size_t at;
    size_t size;
  };
  std::unique_ptr<uint8_t[]> block_;
  size_t capacity_ = 0;
  size_t head_ = 0;  // where the newest room ends
  std::deque<Span> taken_;
};

// Buffers for packed copies, each made room for once and then reused.
class BufferPool {
 public:
  explicit BufferPool(size_t room) : room_(room) {}
  // An empty buffer with room for `room` bytes (it grows if it must); the
  // host's bad_alloc when a new one cannot be had.
  std::vector<uint8_t>* Take();
  void GiveBack(std::vector<uint8_t>* buffer);
  // Every buffer, given back or not.
  void Free();

 private:
  size_t room_;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> all_;
  std::vector<std::vector<uint8_t>*> free_;
};
