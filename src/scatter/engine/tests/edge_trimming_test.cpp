// Edge trimming: the elements of a clump that overhang the target's edge
// are hidden one by one, as a brute-force test of each element says.
#include "scatter/engine/edge_trimming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "filter_fixture.h"

namespace edge_trimming_tests {

using namespace filter_test;

// A 10 by 10 grid of elements from -0.225 to 0.225 in x and y, none on the
// edges of a target whose corner is at 0.
ModelData grassModel() {
  ModelData model;
  model.elementTrimming = true;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      model.elementPositions.push_back(
          {-0.225f + 0.05f * static_cast<float>(x), -0.225f + 0.05f * static_cast<float>(y), 0});
    }
  }
  return model;
}

// The unit square [0, 1]² in z = 0, cut along the diagonal away from (0, 0).
TargetTriangles unitSquare() {
  TargetTriangles square;
  square.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  square.add({1, 0, 0}, {1, 1, 0}, {0, 1, 0});
  return square;
}

EdgeTrimmingSolver::InstanceTransform identityTransform() {
  return [](const InstanceData&) { return AffineTm{}; };
}

InstanceData atCorner() {
  InstanceData instance = onTriangle(0, 0, 0);
  instance.position = {0, 0, 0};
  return instance;
}

TEST(ScatterEdgeTrimming, AClumpAtTheCornerHidesWhatBruteForceHides) {
  const std::vector<ModelData> models{grassModel()};
  const TargetTriangles square = unitSquare();
  const auto solver = makeSharedPtr<const EdgeTrimmingSolver>(models, identityTransform());
  const TargetEdgeTrimmingFilter filter(solver, square.triangles);
  InstanceData instance = atCorner();
  EXPECT_TRUE(filter.filterOrModify(instance));
  ASSERT_EQ(instance.elementVisibility.size(), 100u);
  int visible = 0;
  for (size_t e = 0; e < 100; ++e) {
    const Pos p = models[0].elementPositions[e];
    bool over = false;
    for (const DistributionTriangle& t : square.triangles) {
      const auto& g = t.samplingGeometry.positions;
      over = over || pointInProjectedTriangle(p, g[0], g[1], g[2], {0, 0, 1});
    }
    EXPECT_EQ(instance.elementVisibility[e] != 0, over) << e;
    visible += over;
  }
  // x and y above 0: 5 by 5 elements.
  EXPECT_EQ(visible, 25);
}

TEST(ScatterEdgeTrimming, AClumpInsideKeepsNoMask) {
  const std::vector<ModelData> models{grassModel()};
  const TargetTriangles square = unitSquare();
  const auto solver = makeSharedPtr<const EdgeTrimmingSolver>(models, identityTransform());
  InstanceData instance = atCorner();
  instance.position = {0.5f, 0.4f, 0};
  EXPECT_TRUE(TargetEdgeTrimmingFilter(solver, square.triangles).filterOrModify(instance));
  EXPECT_TRUE(instance.elementVisibility.empty());
}

TEST(ScatterEdgeTrimming, ElementsHiddenBeforeAreNotTestedAgain) {
  const std::vector<ModelData> models{grassModel()};
  const EdgeTrimmingSolver solver(models, identityTransform());
  // A checkerboard over the elements, so that leaves are mixed.
  const auto checker = [](Pos p) {
    return (std::lround((p.x + 0.225f) / 0.05f) + std::lround((p.y + 0.225f) / 0.05f)) % 2 == 0;
  };
  InstanceData instance = atCorner();
  solver.modifyElementVisibilities(checker, instance);
  const std::vector<uint8_t> first = instance.elementVisibility;
  ASSERT_EQ(first.size(), 100u);

  const auto hidden = static_cast<int>(std::count(first.begin(), first.end(), 0));
  ASSERT_GT(hidden, 0);
  // The nodes are classified alike in both runs; only the tests of single
  // elements hidden before are left out.
  const auto callsWith = [&](const std::vector<uint8_t>& before) {
    InstanceData again = atCorner();
    again.elementVisibility = before;
    int calls = 0;
    solver.modifyElementVisibilities(
        [&](Pos p) {
          ++calls;
          return checker(p);
        },
        again);
    EXPECT_EQ(again.elementVisibility, first);
    return calls;
  };
  const int without = callsWith({}), with = callsWith(first);
  EXPECT_LT(with, without);
  EXPECT_LE(without - with, hidden);
}

TEST(ScatterEdgeTrimming, ModelsThatDoNotTrimAndSingleElementsAreLeftAlone) {
  std::vector<ModelData> models{grassModel(), grassModel(), ModelData{}};
  models[1].elementTrimming = false;
  models[2].elementTrimming = true;
  models[2].elementPositions = {{-5, -5, 0}};
  const EdgeTrimmingSolver solver(models, identityTransform());
  for (const int32_t model : {1, 2}) {
    InstanceData instance = atCorner();
    instance.modelIndex = model;
    solver.modifyElementVisibilities([](Pos) { return false; }, instance);
    EXPECT_TRUE(instance.elementVisibility.empty()) << model;
  }
}

TEST(ScatterEdgeTrimming, WithoutTargetTrianglesEveryElementIsHidden) {
  const std::vector<ModelData> models{grassModel()};
  const auto solver = makeSharedPtr<const EdgeTrimmingSolver>(models, identityTransform());
  const std::vector<DistributionTriangle> none;
  const TargetEdgeTrimmingFilter filter(solver, none);
  InstanceData instance = atCorner();
  instance.surfacePoint.reset();
  // Without a surface point nothing changes.
  EXPECT_TRUE(filter.filterOrModify(instance));
  EXPECT_TRUE(instance.elementVisibility.empty());
  EXPECT_FALSE(filter.projectsOntoTarget({0.1f, 0.1f, 0}, {0, 0, 1}));
  solver->modifyElementVisibilities([&](Pos p) { return filter.projectsOntoTarget(p, {0, 0, 1}); }, instance);
  EXPECT_EQ(instance.elementVisibility, std::vector<uint8_t>(100, 0));
}

TEST(ScatterEdgeTrimming, ProjectionAlongTheNormalTestsTrianglesAboveAndBelow) {
  const TargetTriangles square = unitSquare();
  const std::vector<ModelData> models;
  const TargetEdgeTrimmingFilter filter(makeSharedPtr<const EdgeTrimmingSolver>(models, identityTransform()),
                                        square.triangles);
  EXPECT_TRUE(filter.projectsOntoTarget({0.3f, 0.3f, 5}, {0, 0, 1}));
  EXPECT_TRUE(filter.projectsOntoTarget({0.3f, 0.3f, -5}, {0, 0, 1}));
  EXPECT_FALSE(filter.projectsOntoTarget({1.3f, 0.3f, 0}, {0, 0, 1}));
  // On an edge is outside; a degenerate triangle holds nothing; a direction
  // along (1, 1, 1) has no basis.
  EXPECT_FALSE(pointInProjectedTriangle({0.5f, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
  EXPECT_FALSE(pointInProjectedTriangle({0.5f, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}));
  EXPECT_FALSE(
      pointInProjectedTriangle({0.1f, 0.1f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.57735f, 0.57735f, 0.57735f}));
  EXPECT_TRUE(pointInProjectedTriangle({0.1f, 0.1f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}));
}

}  // namespace edge_trimming_tests
