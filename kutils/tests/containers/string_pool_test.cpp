/*
 * Interns text through handles and checks index, reference count and live-entry count after each
 * step. Equal texts share one entry, and the entry lives until its last handle lets go. The pool
 * is declared before its handles in each test, so the handles are destroyed first.
 */
#include "kutils/containers/string_pool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using KUtils::PooledStringRef;
using KUtils::StringPool;

TEST(StringPool, SameTextSharesOneCountedEntry) {
  StringPool pool;
  PooledStringRef a;
  PooledStringRef b;
  char buffer[16];
  std::strcpy(buffer, "diffuse");
  pool.intern(a, buffer);
  std::strcpy(buffer, "other");  // the pool keeps its own copy
  pool.intern(b, "diffuse");

  EXPECT_EQ(a.index(), b.index());
  EXPECT_EQ(a.pool(), &pool);
  EXPECT_EQ(a.flag(), 1);
  EXPECT_STREQ(a.ptr(), "diffuse");
  EXPECT_EQ(pool.references(a.index()), 2);
  EXPECT_EQ(pool.liveCount(), 1);
}

TEST(StringPool, ReleasedIndicesAreReusedMostRecentFirst) {
  StringPool pool;
  PooledStringRef refs[3];
  const char* texts[3] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) pool.intern(refs[i], texts[i]);
  EXPECT_EQ(refs[2].index(), 2);
  EXPECT_EQ(pool.highestIndex(), 2);

  // Index 0 is freed first and index 2 second, so the next two new texts take 2 and then 0. With
  // no freed index left, the third gets 3, one past the highest so far.
  refs[0].release();
  EXPECT_EQ(refs[0].index(), -1);
  EXPECT_EQ(refs[0].pool(), nullptr);
  EXPECT_EQ(pool.references(0), 0);
  EXPECT_EQ(pool.text(0).ptr(), nullptr);
  refs[2].release();
  EXPECT_EQ(pool.liveCount(), 1);

  PooledStringRef x;
  PooledStringRef y;
  PooledStringRef z;
  pool.intern(x, "x");
  pool.intern(y, "y");
  pool.intern(z, "a");  // freed text: a new entry
  EXPECT_EQ(x.index(), 2);
  EXPECT_EQ(y.index(), 0);
  EXPECT_EQ(z.index(), 3);
  EXPECT_EQ(pool.highestIndex(), 3);
  EXPECT_STREQ(y.ptr(), "y");
  EXPECT_EQ(pool.references(2), 1);
  EXPECT_EQ(pool.liveCount(), 4);
}

TEST(StringPool, CopiesAndAssignmentsCountReferences) {
  StringPool pool;
  PooledStringRef a;
  pool.intern(a, "name");
  const int32_t index = a.index();
  {
    const PooledStringRef copy(a);
    EXPECT_EQ(copy.flag(), 1);
    EXPECT_EQ(pool.references(index), 2);
  }
  EXPECT_EQ(pool.references(index), 1);

  const auto& self = a;
  a = self;  // the only reference survives assignment to itself
  EXPECT_EQ(pool.references(index), 1);
  EXPECT_STREQ(a.ptr(), "name");

  PooledStringRef b;
  pool.intern(b, "other");
  b = a;  // "other" loses its last reference
  EXPECT_EQ(pool.liveCount(), 1);
  EXPECT_EQ(pool.references(index), 2);

  pool.intern(a, "third");  // the handle held before is released
  EXPECT_EQ(pool.references(index), 1);
  EXPECT_STREQ(b.ptr(), "name");

  PooledStringRef none;
  b = none;
  EXPECT_EQ(b.flag(), 0);
  EXPECT_EQ(b.ptr(), nullptr);
  // Handle a moved on to "third" above, so b held the last reference to "name"; assigning an empty
  // handle drops it from 1 to 0.
  EXPECT_EQ(pool.references(index), 0);
  none.release();  // a handle to nothing releases nothing
  EXPECT_EQ(pool.liveCount(), 1);
}

TEST(StringPool, NullTextIsPooledAsEmpty) {
  StringPool pool;
  PooledStringRef a;
  PooledStringRef b;
  pool.intern(a, nullptr);
  pool.intern(b, nullptr);
  // Null texts share an entry like equal strings do, and ptr() gives null back rather than "".
  // Both handles are counted, so the entry dies only after the second release.
  EXPECT_EQ(a.index(), b.index());
  EXPECT_EQ(a.ptr(), nullptr);
  a.release();
  b.release();
  EXPECT_EQ(pool.liveCount(), 0);
}

}  // namespace
