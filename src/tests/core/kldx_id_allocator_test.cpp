/*
 * Checks an allocator that counts ids up from 0 and reuses released ones in last-in, first-out
 * order, with separate figures for ids in use, ids created and the highest id.
 */
#include "kldx/tasks/kldx_id_allocator.h"

#include <gtest/gtest.h>

namespace kldx {
namespace {

TEST(IdAllocator, HandsOutNewIdsInOrder) {
  IdAllocator ids;
  for (int32_t expected = 0; expected < 5; ++expected) EXPECT_EQ(ids.allocate(), expected);
  EXPECT_EQ(ids.inUse(), 5);
  EXPECT_EQ(ids.created(), 5);
  EXPECT_EQ(ids.highest(), 4);
}

TEST(IdAllocator, ReusesTheLastReleasedIdFirst) {
  IdAllocator ids;
  for (int i = 0; i < 5; ++i) ids.allocate();
  ids.release(3);
  ids.release(1);
  EXPECT_EQ(ids.inUse(), 3);
  EXPECT_EQ(ids.allocate(), 1);
  EXPECT_EQ(ids.allocate(), 3);
  // Only when nothing is left to reuse does a new id come.
  EXPECT_EQ(ids.allocate(), 5);
  EXPECT_EQ(ids.inUse(), 6);
  // Reused ids are not counted as created again, so 5 becomes 6 for the one new id.
  EXPECT_EQ(ids.created(), 6);
}

TEST(IdAllocator, HighestIdNeverFalls) {
  IdAllocator ids;
  for (int i = 0; i < 5; ++i) ids.allocate();
  ids.release(4);
  ids.release(0);
  // Releasing the top id leaves the mark at 4; only the new id 5 raises it.
  EXPECT_EQ(ids.highest(), 4);
  EXPECT_EQ(ids.allocate(), 0);
  EXPECT_EQ(ids.highest(), 4);
  EXPECT_EQ(ids.allocate(), 4);
  EXPECT_EQ(ids.highest(), 4);
  EXPECT_EQ(ids.allocate(), 5);
  EXPECT_EQ(ids.highest(), 5);
}

}  // namespace
}  // namespace kldx
