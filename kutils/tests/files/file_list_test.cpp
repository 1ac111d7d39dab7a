/*
 * Checks FileList on names set directly, without touching the disk: indexed access, sorting and
 * the cursor. The helper listOf fills a table and hands it over through setNames, and null names
 * stay in the list as null items.
 */
#include "kutils/files/file_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

KUtils::FileList listOf(const std::vector<const char*>& names) {
  KUtils::Table<KUtils::CharString, 100> table;
  for (const char* name : names) table.append(KUtils::CharString(name));
  KUtils::FileList list;
  list.setNames(table);
  return list;
}

TEST(FileList, ItemsOutsideTheListAreNull) {
  const KUtils::FileList list = listOf({"dir/a.png", "dir/b.png"});
  ASSERT_EQ(list.count(), 2);
  EXPECT_STREQ(list.item(0), "dir/a.png");
  EXPECT_STREQ(list.item(1), "dir/b.png");
  EXPECT_EQ(list.item(-1), nullptr);
  EXPECT_EQ(list.item(2), nullptr);

  const KUtils::FileList empty;
  EXPECT_EQ(empty.item(0), nullptr);
}

TEST(FileList, SortsBytesAsUnsignedWithNullFirst) {
  KUtils::FileList list = listOf({"b", "\xC3\xA9t\xC3\xA9", nullptr, "B", "a10", "a", "a2", ""});
  list.sort();
  // "a10" precedes "a2" because '1' is less than '2'; digits are not read as numbers. The accented
  // name comes last because its first byte, 0xC3, compares as 195; as a signed char it would be
  // negative and sort before "B".
  const std::vector<const char*> expected = {nullptr, "", "B", "a", "a10", "a2", "b", "\xC3\xA9t\xC3\xA9"};
  ASSERT_EQ(list.count(), static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < list.count(); ++i) {
    if (expected[i]) {
      EXPECT_STREQ(list.item(i), expected[i]) << i;
    } else {
      EXPECT_EQ(list.item(i), nullptr) << i;
    }
  }
}

TEST(FileList, CursorWalksTheNames) {
  KUtils::FileList list = listOf({"x", "y"});
  EXPECT_STREQ(list.next(), "x");
  EXPECT_STREQ(list.next(), "y");
  EXPECT_EQ(list.next(), nullptr);
  list.reset();
  EXPECT_STREQ(list.next(), "x");

  list.setNames({});  // new contents start again at the cursor's start
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.next(), nullptr);
}

}  // namespace
