/*
 * Checks a growable array that keeps its whole capacity constructed, and an int table whose
 * unwritten slots read -1. The tests follow the capacity rule, what survives growth, shrinking and
 * copying, and how many objects and string references are alive on the way. Data pointers, live
 * counts and reference counts tell reused storage from new storage.
 */
#include "kutils/storage/table.h"

#include "kutils/strings/charstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

namespace {

// One setCount call and the capacity expected after it. The entries of one list run on the same
// table, so an expected capacity depends on those before it.
struct Resize {
  int32_t count;
  bool exact;
  int32_t expectedCapacity;
};

template <class TableType>
void expectCapacities(const std::vector<Resize>& steps) {
  TableType table;
  for (const Resize& r : steps) {
    table.setCount(r.count, r.exact);
    EXPECT_EQ(table.count(), std::max(r.count, 0));
    EXPECT_EQ(table.capacity(), r.expectedCapacity) << "after setCount(" << r.count << ")";
  }
}

TEST(Table, GrowthFollowsTheStep) {
  // Step 100: the next multiple of the step above the count.
  expectCapacities<KUtils::Table<int, 100>>({{1, false, 100}, {100, false, 100}, {101, false, 200}});
  // On an empty table 100 goes to 200, the multiple above the count; in the list above, 100 fits
  // the capacity that is already there.
  expectCapacities<KUtils::Table<int, 100>>({{100, false, 200}});
  // Step 0 or below: an empty table takes the count, then the capacity doubles.
  expectCapacities<KUtils::Table<int, -1>>({{5, false, 5}, {6, false, 10}, {21, false, 40}});
  // 7 needs two doublings from 3: 6, then 12.
  expectCapacities<KUtils::Table<int, 0>>({{3, false, 3}, {7, false, 12}});
  // The exact flag takes the count as it is, whatever the step.
  expectCapacities<KUtils::Table<int, 100>>({{7, true, 7}, {8, false, 100}, {250, true, 250}});
  // Negative counts are read as 0.
  expectCapacities<KUtils::Table<int, 100>>({{-5, false, 0}, {0, false, 0}});
}

TEST(Table, ShrinkingKeepsStorageAndElements) {
  KUtils::Table<std::string, 4> table;
  table.setCount(10);
  for (int i = 0; i < 10; ++i) table[i] = "item" + std::to_string(i);
  const std::string* storage = table.data();

  table.setCount(3);
  EXPECT_EQ(table.count(), 3);
  // 10 elements with step 4 took a capacity of 12, and the smaller count leaves it there.
  EXPECT_EQ(table.capacity(), 12);
  EXPECT_EQ(table.data(), storage);

  table.setCount(10);
  EXPECT_EQ(table.data(), storage);
  // Elements 3 to 9 fell outside the count but were neither destroyed nor reset, so they come back
  // with their old text. A caller that needs blank elements has to assign them.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(table[i], "item" + std::to_string(i));
}

TEST(Table, GrowthCopiesTheUsedElementsAndDefaultConstructsTheRest) {
  KUtils::Table<std::string, -1> table;
  table.setCount(2);
  table[0] = "a";
  table[1] = "b";
  table.setCount(3);  // doubles to 4
  EXPECT_EQ(table.capacity(), 4);
  EXPECT_EQ(table[0], "a");
  EXPECT_EQ(table[1], "b");
  EXPECT_EQ(table[2], "");
}

// Counts living objects: both constructors add one and the destructor takes one away, while
// assignment changes no number.
struct TableCounted {
  static inline int live = 0;
  TableCounted() { ++live; }
  TableCounted(const TableCounted&) { ++live; }
  TableCounted& operator=(const TableCounted&) = default;
  ~TableCounted() { --live; }
};

TEST(Table, EveryAllocatedElementIsDestroyedOnce) {
  TableCounted::live = 0;
  {
    KUtils::Table<TableCounted, 8> table;
    table.setCount(3);
    EXPECT_EQ(TableCounted::live, 8);  // the whole capacity is constructed
    table.setCount(9);            // regrows to 16, the old 8 are destroyed
    EXPECT_EQ(TableCounted::live, 16);
    table.setCount(1);
    EXPECT_EQ(TableCounted::live, 16);  // shrinking destroys nothing
    table.freeMem();
    EXPECT_EQ(TableCounted::live, 0);
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.capacity(), 0);
    // Gives the destructor storage to destroy, so the last check covers a table filled again after
    // freeMem.
    table.setCount(2);
  }
  EXPECT_EQ(TableCounted::live, 0);
}

TEST(Table, CopyFromReusesALargeEnoughCapacity) {
  KUtils::Table<std::string, 10> source;
  source.setCount(3);
  source[0] = "x";
  source[1] = "y";
  source[2] = "z";

  KUtils::Table<std::string, 10> target;
  target.setCount(25);
  const std::string* storage = target.data();
  target.copyFrom(source);
  // A capacity of 30 is enough for 3 elements, so the storage stays and just the count goes down.
  EXPECT_EQ(target.data(), storage);
  EXPECT_EQ(target.capacity(), 30);
  ASSERT_EQ(target.count(), 3);
  EXPECT_EQ(target[0], "x");
  EXPECT_EQ(target[2], "z");

  KUtils::Table<std::string, 10> copy(source);
  EXPECT_EQ(copy.capacity(), 10);
  ASSERT_EQ(copy.count(), 3);
  EXPECT_EQ(copy[1], "y");
  // The copy has storage of its own, so the source must not see this write.
  copy[1] = "changed";
  EXPECT_EQ(source[1], "y");
}

TEST(Table, AppendOfItsOwnElementSurvivesGrowth) {
  KUtils::Table<std::string, -1> table;
  table.append("first");
  // The argument refers into the table's own storage. The table is full at 1, 2 and 4 elements,
  // and regrowing there must not lose the value before it is copied.
  for (int i = 0; i < 6; ++i) table.append(table[0]);
  ASSERT_EQ(table.count(), 7);
  for (const std::string& s : table) EXPECT_EQ(s, "first");
}

TEST(Table, CapacityBeyondInt32FailsAsOutOfMemory) {
  KUtils::Table<char, 100> table;
  table.setCount(5);
  // INT_MAX rounded up to a multiple of 100 does not fit in int32_t. The call must fail before it
  // changes anything: count 5 and capacity 100 remain.
  EXPECT_THROW(table.setCount(INT_MAX), std::bad_alloc);
  EXPECT_EQ(table.count(), 5);
  EXPECT_EQ(table.capacity(), 100);
}

TEST(Table, StringElementsKeepOneReferenceThroughGrowthAndShrinking) {
  const KUtils::CharString name("shared");
  auto references = [&name] { return name.data()->references.load(); };
  {
    KUtils::Table<KUtils::CharString, 2> table;
    table.append(name);
    table.append(name);
    EXPECT_EQ(references(), 3);
    table.append(name);  // regrows: copies gain references, the old ones release theirs
    EXPECT_EQ(table.capacity(), 4);
    EXPECT_EQ(references(), 4);
    table.setCount(1);  // the strings beyond the count stay in storage
    // `name` and the three stored strings make 4, although the count is 1. A string cut off this
    // way stays alive until it is overwritten or the storage goes.
    EXPECT_EQ(references(), 4);
    table.setCount(3);
    EXPECT_EQ(table[2].ptr(), name.ptr());
  }
  EXPECT_EQ(references(), 1);
}

TEST(IntTable, NewStorageReadsMinusOne) {
  KUtils::IntTable table;
  table.setCount(8);
  table[2] = 7;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(table[i], i == 2 ? 7 : -1) << i;

  table.setCount(20);  // regrown: written values survive, the rest reads -1
  // 20 elements need two doublings from 8: 16, then 32. The loop below reads through data()
  // because slots 20 to 31 lie beyond the count.
  EXPECT_EQ(table.capacity(), 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(table.data()[i], i == 2 ? 7 : -1) << i;

  KUtils::IntTable appended;
  appended.append(5);
  appended.append(6);  // grows to 2
  appended.append(7);  // grows to 4: the slot beyond the count reads -1
  ASSERT_EQ(appended.capacity(), 4);
  EXPECT_EQ(appended[2], 7);
  EXPECT_EQ(appended.data()[3], -1);
}

}  // namespace
