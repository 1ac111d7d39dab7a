/*
 * Checks how a table picks its capacity from the Growth parameter, first through nextCapacity
 * alone and then through setCount, and what happens to count and storage when it shrinks or is
 * freed.
 */
#include "kutils/storage/realloc_table.h"

#include <gtest/gtest.h>
#include <kelo/memory.h>

namespace {

// Gives the capacity chosen for n elements when 100 are allocated. Growth is part of the type, so
// the case table holds instantiations of this function as pointers.
template <int Growth>
int32_t nextCapacityFrom100(int32_t n) {
  KUtils::ReallocTable<int, Growth> table;
  EXPECT_TRUE(table.reallocate(100));
  return table.nextCapacity(n);
}

TEST(ReallocTable, NextCapacityFollowsTheGrowthRule) {
  struct Case {
    int32_t (*next)(int32_t);
    int32_t n;
    int32_t expected;
  };
  // From 100, Growth 0 and -1 add a half, -2 adds three quarters and -3 doubles. A positive Growth
  // gives the next multiple above n, so 128 with step 64 becomes 192. A count beyond the grown
  // capacity, such as 400, is taken as it is, and so is one within the present 100.
  const Case cases[] = {
      {&nextCapacityFrom100<0>, 101, 150},   {&nextCapacityFrom100<-1>, 101, 150},
      {&nextCapacityFrom100<-2>, 101, 175},  {&nextCapacityFrom100<-3>, 101, 200},
      {&nextCapacityFrom100<-4>, 101, 127},  {&nextCapacityFrom100<-9>, 101, 127},
      {&nextCapacityFrom100<64>, 130, 192},  {&nextCapacityFrom100<64>, 128, 192},
      {&nextCapacityFrom100<0>, 400, 400},   {&nextCapacityFrom100<-3>, 250, 250},
      {&nextCapacityFrom100<0>, 60, 60},     {&nextCapacityFrom100<-3>, 100, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(c.next(c.n), c.expected) << "n = " << c.n;

  // Without storage there is no capacity to grow from, so the count itself is the answer.
  KUtils::ReallocTable<int, -3> empty;
  EXPECT_EQ(empty.nextCapacity(5), 5);
}

TEST(ReallocTable, StorageGoesThroughTheDeliverableHeap) {
  const kelo::MemStats before = kelo::memGetStats();
  {
    KUtils::ReallocTable<int64_t, -3> table;
    ASSERT_TRUE(table.setCount(3));
    EXPECT_EQ(table.capacity(), 3);
    for (int i = 0; i < 3; ++i) table[i] = 1000 + i;
    ASSERT_TRUE(table.setCount(4));  // doubles in place through the header's function
    EXPECT_EQ(table.capacity(), 6);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(table[i], 1000 + i);
    ASSERT_TRUE(table.setCount(5));  // fits: no reallocation
    EXPECT_EQ(table.capacity(), 6);
  }
  const kelo::MemStats after = kelo::memGetStats();
  EXPECT_EQ(after.allocations - before.allocations, 1u);
  EXPECT_EQ(after.reallocations - before.reallocations, 1u);
  EXPECT_EQ(after.releases - before.releases, 1u);
}

TEST(ReallocTable, CountAndFreeBuffer) {
  KUtils::ReallocTable<int, 10> table;
  ASSERT_TRUE(table.setCount(12));
  EXPECT_EQ(table.capacity(), 20);
  // A negative count is read as 0 and keeps the storage.
  ASSERT_TRUE(table.setCount(-1));
  EXPECT_EQ(table.count(), 0);
  EXPECT_EQ(table.capacity(), 20);

  ASSERT_TRUE(table.setCount(15));
  ASSERT_TRUE(table.reallocate(4));  // shrinking the storage cuts the count
  EXPECT_EQ(table.capacity(), 4);
  EXPECT_EQ(table.count(), 4);
  // A negative capacity is refused, and the storage of 4 stays.
  EXPECT_FALSE(table.reallocate(-1));
  EXPECT_EQ(table.capacity(), 4);

  table.freeBuffer();
  EXPECT_EQ(table.data(), nullptr);
  EXPECT_EQ(table.count(), 0);
  EXPECT_EQ(table.capacity(), 0);
}

}  // namespace
