/*
 * Checks that blocks of six sizes, zero included, start on 128-byte boundaries and come from the
 * heap counted by kelo::memGetStats, with one allocation and one release per block.
 */
#include "kutils/storage/aligned_block.h"

#include <gtest/gtest.h>
#include <kelo/memory.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(AlignedBlock, BlocksStartAt128ByteBoundariesOfTheDeliverableHeap) {
  const kelo::MemStats before = kelo::memGetStats();
  std::vector<void*> blocks;
  for (size_t size : {size_t{0}, size_t{1}, size_t{127}, size_t{128}, size_t{1000}, size_t{4096}}) {
    void* block = KUtils::allocateCacheLineAligned(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 128, 0u) << size;
    std::memset(block, 0xAB, size);  // the whole size is usable (checked under ASan)
    blocks.push_back(block);
  }
  EXPECT_EQ(kelo::memGetStats().allocations - before.allocations, blocks.size());
  for (void* block : blocks) KUtils::releaseCacheLineAligned(block);
  // Releasing null must not reach the heap's counter: the difference below still has to equal the
  // six blocks.
  KUtils::releaseCacheLineAligned(nullptr);
  EXPECT_EQ(kelo::memGetStats().releases - before.releases, blocks.size());
}

}  // namespace
