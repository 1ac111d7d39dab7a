/*
 * Checks two helpers that treat a table as a set of pointers: one appends a pointer if it is
 * neither null nor present, the other nulls the first match, so the count and the other indices
 * stay valid.
 */
#include "kutils/storage/ptr_table.h"

#include <gtest/gtest.h>

namespace KUtils {
namespace {

TEST(PtrTable, AddUniqueSkipsNullAndDuplicates) {
  int a = 0, b = 0;
  Table<int*, 100> table;
  PtrTable::addUnique(table, &a);
  PtrTable::addUnique(table, static_cast<int*>(nullptr));
  PtrTable::addUnique(table, &b);
  PtrTable::addUnique(table, &a);
  ASSERT_EQ(table.count(), 2);
  EXPECT_EQ(table[0], &a);
  EXPECT_EQ(table[1], &b);
}

TEST(PtrTable, RemoveFirstEmptiesTheSlotWithoutShifting) {
  int a = 0, b = 0, c = 0;
  Table<int*, 100> table;
  table.append(&a);
  table.append(&b);
  table.append(&a);
  EXPECT_EQ(PtrTable::removeFirst(table, &a), 0);
  ASSERT_EQ(table.count(), 3);
  EXPECT_EQ(table[0], nullptr);
  EXPECT_EQ(table[1], &b);
  EXPECT_EQ(table[2], &a);
  EXPECT_EQ(PtrTable::removeFirst(table, &a), 2);
  // A pointer that is not found gives the table's count, 3 here, instead of an index.
  EXPECT_EQ(PtrTable::removeFirst(table, &c), 3);
  // An emptied slot does not count as presence: the pointer is appended.
  PtrTable::addUnique(table, &a);
  EXPECT_EQ(table.count(), 4);
}

}  // namespace
}  // namespace KUtils
