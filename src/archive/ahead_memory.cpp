#include "archive/ahead_memory.h"

#include <new>

bool AheadRing::Reserve(size_t capacity) {
  Free();
  // Not written here: pages the members never reach are never the run's.
  block_.reset(new (std::nothrow) uint8_t[capacity]);
  if (block_ == nullptr) return false;
  capacity_ = capacity;
  return true;
}

void AheadRing::Free() {
  block_.reset();
  capacity_ = head_ = 0;
  taken_.clear();
}

uint8_t* AheadRing::Take(size_t size) {
  if (taken_.empty()) head_ = 0;
  const size_t oldest = taken_.empty() ? 0 : taken_.front().at;
  size_t at = 0;
  if (taken_.empty() || head_ > oldest) {
    // Taken: [oldest, head_). Free: behind it, else before it from 0 on.
    if (capacity_ - head_ >= size) {
      at = head_;
    } else if (oldest >= size) {
      at = 0;
    } else {
      return nullptr;
    }
  } else if (oldest - head_ >= size) {  // wrapped round: free between the newest and the oldest
    at = head_;
  } else {
    return nullptr;
  }
  taken_.push_back(Span{at, size});
  head_ = at + size;
  return block_.get() + at;
}

void AheadRing::GiveBackOldest() {
  if (!taken_.empty()) taken_.pop_front();
}

std::vector<uint8_t>* BufferPool::Take() {
  if (free_.empty()) {
    auto buffer = std::make_unique<std::vector<uint8_t>>();
    buffer->reserve(room_);
    free_.reserve(all_.size() + 1);  // so that giving it back cannot fail
    all_.push_back(std::move(buffer));
    free_.push_back(all_.back().get());
  }
  std::vector<uint8_t>* buffer = free_.back();
  free_.pop_back();
  buffer->clear();
  return buffer;
}

void BufferPool::GiveBack(std::vector<uint8_t>* buffer) {
  if (buffer != nullptr) free_.push_back(buffer);
}

void BufferPool::Free() {
  free_.clear();
  all_.clear();
}
