/*
 * Checks that a pool hands out distinct, aligned slots from blocks of a fixed slot count, adds a
 * block when the last one is full, and can be used again after freeAll.
 */
#include "kutils/storage/pool_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

struct Record {
  uint64_t key;
  double weight;
  Record* next;
};

TEST(PoolAllocator, HandsOutDistinctSlotsBlockByBlock) {
  KUtils::PoolAllocator<Record> pool(4);
  EXPECT_EQ(pool.bytesAllocated(), 0u);

  std::set<Record*> seen;
  Record* previous = nullptr;
  for (int i = 0; i < 10; ++i) {
    Record* slot = pool.allocate();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % alignof(Record), 0u);
    EXPECT_TRUE(seen.insert(slot).second);
    // With 4 slots per block, i = 0, 4 and 8 start a new block, whose address need not follow the
    // previous slot.
    if (i % 4 != 0) {
      EXPECT_EQ(slot, previous + 1) << i;  // contiguous inside a block
    }
    *slot = Record{static_cast<uint64_t>(i), 0.5 * i, previous};
    previous = slot;
  }
  EXPECT_EQ(pool.slotCount(), 10u);
  // Ten slots take three blocks, the last one half used.
  const uint64_t blockBytes = pool.bytesAllocated() / 3;
  EXPECT_EQ(pool.bytesAllocated(), 3 * blockBytes);
  EXPECT_GE(blockBytes, 4 * sizeof(Record));

  // Earlier records were not disturbed by later blocks.
  int expected = 9;
  for (const Record* r = previous; r; r = r->next, --expected) EXPECT_EQ(r->key, uint64_t(expected));
  // The count drops once per record from 9, so -1 means the chain held ten records.
  EXPECT_EQ(expected, -1);

  pool.freeAll();
  EXPECT_EQ(pool.slotCount(), 0u);
  EXPECT_EQ(pool.bytesAllocated(), 0u);

  pool.allocate();
  EXPECT_EQ(pool.bytesAllocated(), blockBytes);
}

TEST(PoolAllocator, BlockSizeIsAtLeastOne) {
  KUtils::PoolAllocator<int> pool(0);
  EXPECT_EQ(pool.blockSlots(), 1u);
  int* a = pool.allocate();
  int* b = pool.allocate();
  EXPECT_NE(a, b);
  EXPECT_EQ(pool.slotCount(), 2u);
}

}  // namespace
