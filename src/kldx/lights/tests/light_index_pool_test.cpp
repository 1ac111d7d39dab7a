/*
 * Checks that the pool counts up from 0, hands out released indices before extending the table,
 * and keeps its counts when a release is refused.
 */
#include <gtest/gtest.h>

#include "kldx/lights/light_index_pool.h"

namespace {

TEST(LightIndexPool, ReleasedIndicesComeBackLastFirst) {
  kldx::LightIndexPool pool;
  EXPECT_EQ(pool.allocate(), 0);
  EXPECT_EQ(pool.allocate(), 1);
  EXPECT_EQ(pool.allocate(), 2);
  EXPECT_TRUE(pool.release(1));
  EXPECT_TRUE(pool.isReleased(1));
  EXPECT_EQ(pool.allocate(), 1);
  EXPECT_EQ(pool.highestIndex(), 2);
  EXPECT_EQ(pool.liveCount(), 3);

  // 0 goes back before 2, so 2 comes out first. With both reused, the next index, 3, extends the
  // table to four slots.
  EXPECT_TRUE(pool.release(0));
  EXPECT_TRUE(pool.release(2));
  EXPECT_EQ(pool.allocate(), 2);
  EXPECT_EQ(pool.allocate(), 0);
  EXPECT_EQ(pool.allocate(), 3);
  EXPECT_EQ(pool.slotCount(), 4);
}

TEST(LightIndexPool, ReleasingOutsideTheTableOrTwiceChangesNothing) {
  kldx::LightIndexPool pool;
  pool.allocate();
  pool.allocate();
  EXPECT_FALSE(pool.release(-1));
  EXPECT_FALSE(pool.release(2));
  EXPECT_TRUE(pool.release(0));
  EXPECT_FALSE(pool.release(0));
  EXPECT_EQ(pool.liveCount(), 1);
  // Released once, handed out once: two lights never share the slot.
  EXPECT_EQ(pool.allocate(), 0);
  EXPECT_EQ(pool.allocate(), 2);
}

TEST(LightIndexPool, ReleaseAllStartsAfresh) {
  kldx::LightIndexPool pool;
  for (int i = 0; i < 5; ++i) pool.allocate();
  pool.release(3);
  pool.releaseAll();
  EXPECT_EQ(pool.liveCount(), 0);
  EXPECT_EQ(pool.highestIndex(), -1);
  EXPECT_EQ(pool.slotCount(), 0);
  // An index past the end of the empty table counts as released.
  EXPECT_TRUE(pool.isReleased(0));
  EXPECT_EQ(pool.allocate(), 0);
}

}  // namespace
