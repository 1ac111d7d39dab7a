// The points of interest ordered by projected depth, farthest first.

#include <gtest/gtest.h>

#include "kldx/livelink/points_of_interest_list.h"

namespace kldx {
namespace {

// One input with its expected order. Ids count from 1 in the order of `depths`, so {3, 7, 5} gives
// {2, 3, 1}.
struct DepthOrderCase {
  std::vector<float> depths;  // negative: not in view
  std::vector<int32_t> ids;   // in the order expected
};

TEST(PointsOfInterestOrder, FarthestFirstWithTiesAfterTheLastAndBeforeTheFirst) {
  // Equal depths depend on where the tie is met. In {5, 1, 5} the third entry ties with the first
  // and goes before it; in {5, 1, 1} it ties with the last and goes after it. In {5, 1, 3, 3}
  // entry 4 ties in the middle and goes before entry 3.
  const DepthOrderCase cases[] = {
      {{3, 7, 5}, {2, 3, 1}},
      {{}, {}},
      {{1, 2, 3, 4}, {4, 3, 2, 1}},
      {{4, 3, 2, 1}, {1, 2, 3, 4}},
      {{5, 1, 5}, {3, 1, 2}},
      {{5, 1, 1}, {1, 2, 3}},
      {{5, 1, 3, 3}, {1, 4, 3, 2}},
      {{2, -1, 9}, {3, 1}},
  };
  for (const DepthOrderCase& c : cases) {
    PointsOfInterestList list;
    list.shownKinds = {4, 9};
    for (size_t i = 0; i < c.depths.size(); ++i)
      list.entries.push_back({static_cast<int32_t>(i + 1), i % 2 ? 9 : 5, {0.0f, 0.0f, c.depths[i]}});
    list.dirty = true;
    list.orderByDepth([](const KUtils::Vector& at, float& x, float& y, float& depth) {
      x = at.z * 10.0f;
      y = 1.0f;
      depth = at.z;
      // Returning false drops the point, so {2, -1, 9} leaves two items.
      return at.z >= 0.0f;
    });
    EXPECT_FALSE(list.dirty);
    EXPECT_EQ(list.projectedIds(), c.ids);
    ASSERT_EQ(list.projected().size(), c.ids.size());
    for (size_t i = 0; i < c.ids.size(); ++i) {
      const auto& item = list.projected()[i];
      const float depth = c.depths[static_cast<size_t>(c.ids[i] - 1)];
      EXPECT_EQ(item.depth, depth);
      EXPECT_EQ(item.screenX, depth * 10.0f);
      // Entries of kind 9 are shown second; kind 5 is not shown.
      EXPECT_EQ(item.kindIndex, c.ids[i] % 2 ? -1 : 1);
    }
  }
}

TEST(PointsOfInterestOrder, AListThatIsNotDirtyKeepsItsProjection) {
  PointsOfInterestList list;
  list.entries.push_back({1, 0, {0.0f, 0.0f, 2.0f}});
  int calls = 0;
  const auto project = [&](const KUtils::Vector& at, float&, float&, float& depth) {
    ++calls;
    depth = at.z;
    return true;
  };
  list.orderByDepth(project);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(list.projectedIds().empty());
  list.dirty = true;
  list.orderByDepth(project);
  list.entries.clear();
  // The list is not marked dirty after the clear, so the old projection stays and the callback is
  // not run again.
  list.orderByDepth(project);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(list.projectedIds(), std::vector<int32_t>{1});
}

}  // namespace
}  // namespace kldx
