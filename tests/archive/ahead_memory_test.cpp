#include "archive/ahead_memory.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace {

// Rooms are handed out in one piece, never overlap a room still taken, and
// come back in the order they were taken; the ring wraps round, and with
// nothing taken any size up to the capacity fits.
TEST(AheadRing, RoomsNeverOverlapAndWrapRound) {
  AheadRing ring;
  ASSERT_TRUE(ring.Reserve(100));
  uint8_t* base = ring.Take(100);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(ring.Take(1), nullptr);  // full
  ring.GiveBackOldest();
  EXPECT_EQ(ring.Take(60), base);
  EXPECT_EQ(ring.Take(40), base + 60);
  EXPECT_EQ(ring.Take(1), nullptr);
  ring.GiveBackOldest();               // [0, 60) free again
  EXPECT_EQ(ring.Take(50), base);      // wraps round to the start
  EXPECT_EQ(ring.Take(11), nullptr);   // 10 left between the newest and the oldest
  EXPECT_EQ(ring.Take(10), base + 50);
  EXPECT_EQ(ring.Take(1), nullptr);    // the end, [60, 100), waits until the ring has passed it
  ring.GiveBackOldest();
  EXPECT_EQ(ring.Take(41), nullptr);
  EXPECT_EQ(ring.Take(40), base + 60);
  for (int i = 0; i < 3; ++i) ring.GiveBackOldest();
  EXPECT_EQ(ring.Take(100), base);     // empty again: the whole block
}

TEST(AheadRing, RandomUseKeepsRoomsApart) {
  AheadRing ring;
  ASSERT_TRUE(ring.Reserve(1000));
  std::mt19937 random(7);
  struct Room {
    uint8_t* at;
    size_t size;
  };
  std::deque<Room> taken;
  for (int step = 0; step < 20000; ++step) {
    const size_t size = 1 + random() % 400;
    uint8_t* at = ring.Take(size);
    if (at == nullptr) {
      ASSERT_FALSE(taken.empty()) << "an empty ring refused " << size;
      ring.GiveBackOldest();
      taken.pop_front();
      continue;
    }
    for (const Room& room : taken) ASSERT_TRUE(at + size <= room.at || room.at + room.size <= at);
    taken.push_back(Room{at, size});
  }
}

TEST(BufferPool, BuffersAreReused) {
  BufferPool pool(1000);
  std::vector<uint8_t>* a = pool.Take();
  std::vector<uint8_t>* b = pool.Take();
  EXPECT_NE(a, b);
  EXPECT_GE(a->capacity(), 1000u);
  a->assign(10, 1);
  pool.GiveBack(a);
  std::vector<uint8_t>* again = pool.Take();
  EXPECT_EQ(again, a);
  EXPECT_TRUE(again->empty());
  pool.Free();
}

}  // namespace
