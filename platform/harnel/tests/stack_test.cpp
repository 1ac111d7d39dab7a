// The stack's growth without default construction and emptying without
// destruction, for records built and destroyed in place by worker threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "harnel/containers.h"
#include "harnel/scheduler.h"

namespace stack_tests {

using namespace Harnel;

struct Record {
  std::vector<int> values;
  int index = -1;
};

TEST(HarnelStackConcurrency, GrowUnbuiltLeavesTheNewRecordsToTheBuilder) {
  Scheduler scheduler(4);
  Stack<Record> stack;
  stack.emplace().values = {7};
  stack[0].index = 100;
  stack.growUnbuilt(10001, [&](int32_t first, int32_t end) {
    EXPECT_EQ(first, 1);
    parallelFor(scheduler, first, end, 1000, [&](int64_t begin, int64_t stop) {
      for (int64_t i = begin; i < stop; ++i)
        ::new (static_cast<void*>(stack.data() + i)) Record{{1, 2}, static_cast<int>(i)};
    })->wait();
  });
  ASSERT_EQ(stack.size(), 10001);
  EXPECT_EQ(stack[0].index, 100);
  EXPECT_EQ(stack[0].values, std::vector<int>{7});
  for (int32_t i = 1; i < stack.size(); ++i) {
    ASSERT_EQ(stack[i].index, i);
    ASSERT_EQ(stack[i].values, (std::vector<int>{1, 2}));
  }
  // Ordinary growth still builds default records.
  stack.resize(10003);
  EXPECT_EQ(stack[10002].index, -1);
  EXPECT_TRUE(stack[10002].values.empty());
  // Growing to a smaller size changes nothing.
  stack.growUnbuilt(5, [](int32_t, int32_t) { FAIL(); });
  EXPECT_EQ(stack.size(), 10003);
}

// Counts its destructions, so that a record destroyed twice or never shows.
struct Counted {
  static inline std::atomic<int> destroyed{0};
  int value = 0;
  ~Counted() { ++destroyed; }
};

TEST(HarnelStackConcurrency, ClearDestroyedLeavesTheDestructionToTheCaller) {
  Scheduler scheduler(4);
  Stack<Counted> stack;
  stack.resize(10000);
  Counted::destroyed = 0;
  stack.clearDestroyed([&](int32_t first, int32_t end) {
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 10000);
    parallelFor(scheduler, first, end, 1000, [&](int64_t begin, int64_t stop) {
      std::destroy(stack.data() + begin, stack.data() + stop);
    })->wait();
  });
  EXPECT_TRUE(stack.empty());
  EXPECT_EQ(Counted::destroyed.load(), 10000);
  // Ordinary emptying still destroys, and an empty stack asks for nothing.
  stack.resize(3);
  stack.clear();
  EXPECT_EQ(Counted::destroyed.load(), 10003);
  stack.clearDestroyed([](int32_t, int32_t) { FAIL(); });
}

}  // namespace stack_tests
