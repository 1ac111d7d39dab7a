// Instance indices kept as runs: adding and taking out in any order keeps
// the indices in increasing order, joins neighbours and splits runs.
#include <gtest/gtest.h>

#include <vector>

#include "kldx/accel/instance_runs.h"

namespace {

// Reads the runs out through their iterators into a plain list, so the comparison with the
// expected contents also checks that iteration steps from one run to the next over the gap.
std::vector<int32_t> contentsOf(const kldx::InstanceRuns& runs) { return {runs.begin(), runs.end()}; }

TEST(InstanceRuns, AddedAndErasedIndicesKeepTheirOrderInJoinedRuns) {
  const struct {
    const char* name;
    // The first two lists are applied one index at a time; sortedErased is handed over as one
    // batch in increasing order.
    std::vector<int32_t> added, erased, sortedErased;
    std::vector<int32_t> left;
    size_t runs;
  } cases[] = {
      {"a batch in order", {0, 1, 2, 3}, {}, {}, {0, 1, 2, 3}, 1},
      {"a batch backwards", {3, 2, 1, 0}, {}, {}, {0, 1, 2, 3}, 1},
      {"a gap filled joins both sides", {0, 1, 3, 4, 2}, {}, {}, {0, 1, 2, 3, 4}, 1},
      {"repeats are added once", {5, 5, 6, 5}, {}, {}, {5, 6}, 1},
      {"apart", {1, 5, 9}, {}, {}, {1, 5, 9}, 3},
      {"the middle of a run splits it", {0, 1, 2, 3, 4}, {2}, {}, {0, 1, 3, 4}, 2},
      {"the ends of a run shorten it", {0, 1, 2, 3, 4}, {0, 4}, {}, {1, 2, 3}, 1},
      {"absent indices are passed over", {0, 1, 2}, {7, -1}, {}, {0, 1, 2}, 1},
      {"whole runs and single ones", {0, 1, 2, 5, 6, 7, 9}, {}, {0, 1, 2, 6, 9}, {5, 7}, 2},
      {"everything", {4, 5, 6}, {}, {4, 5, 6}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kldx::InstanceRuns runs;
    for (const int32_t index : c.added) runs.insert(index);
    for (const int32_t index : c.erased) runs.erase(index);
    // Called for an empty batch too, which must change nothing. In the mixed case the batch {0, 1,
    // 2, 6, 9} removes the first run whole, splits 5 to 7 into 5 and 7, and removes the single 9,
    // leaving two runs.
    runs.eraseSorted(c.sortedErased);
    EXPECT_EQ(contentsOf(runs), c.left);
    EXPECT_EQ(runs.size(), c.left.size());
    EXPECT_EQ(runs.empty(), c.left.empty());
    EXPECT_EQ(runs.runCount(), c.runs);
  }
  kldx::InstanceRuns runs;
  // The result tells whether the contents changed, so repeating either call returns false.
  EXPECT_TRUE(runs.insert(3));
  EXPECT_FALSE(runs.insert(3));
  EXPECT_TRUE(runs.erase(3));
  EXPECT_FALSE(runs.erase(3));
}

}  // namespace
