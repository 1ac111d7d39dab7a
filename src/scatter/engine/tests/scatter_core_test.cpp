// The engine's generation: counts and limits, triangle choice by weighted
// area, density maps, volumes, model links, ids, cancelling, overrides and
// the queries.
#include "scatter/engine/scatter_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine_fixture.h"
#include "harnel/stop_exception.h"
#include "scatter/engine/scatter_library.h"

namespace {

using namespace scatter_test;

// The members are built in the order written and destroyed in reverse, so the library is started
// before the core exists and stopped after it is gone. The order matters, because a core generates
// nothing while the library is stopped. Each test gets its own core, so results and overrides do
// not carry over from one test to the next.
class ScatterCoreTest : public testing::Test {
 protected:
  LibraryScope library;
  Scheduler scheduler{2};
  ScatterCore core{scheduler};
};

// With no linked models the total is the requested count cut to the limit, and zero when the
// target's weight or the model's frequency leaves nothing to choose from. A small weight alone
// does not scale the count: 1e-3 still gives all 50, while a frequency of 1e-7 gives none.
TEST_F(ScatterCoreTest, CountsAndLimits) {
  const struct {
    const char* name;
    int32_t count;
    int32_t limit;
    float weight;
    float frequency;
    int32_t expected;
  } cases[] = {
      {"count", 100, 1000000, 1, 1, 100},        {"zero", 0, 1000000, 1, 1, 0},
      {"negative", -5, 1000000, 1, 1, 0},        {"above the limit", 500, 120, 1, 1, 120},
      {"limit 0", 500, 0, 1, 1, 0},              {"zero area", 50, 1000000, 0, 1, 0},
      {"tiny weights", 50, 1000000, 1, 1e-7f, 0}, {"small weight", 50, 1000000, 1e-3f, 1, 50},
  };
  for (const auto& c : cases) {
    // The input is built anew for each case, since generate takes it over by move.
    InputData input = surfaceInput(c.count);
    input.userConfig.common.instanceCountLimit = c.limit;
    input.targets[0].weight = c.weight;
    input.models[0].frequency = c.frequency;
    core.generate(std::move(input), {});
    EXPECT_EQ(core.getInstanceCount(), c.expected) << c.name;
    EXPECT_EQ(core.getRootInstanceCount(), c.expected) << c.name;
  }
}

// Checks that points lie on their own target and that a target's share follows its area times its
// weight, here 1 x 1 against 4 x 0.5.
TEST_F(ScatterCoreTest, InstancesLieOnTheTargetAndTrianglesAreChosenByWeightedArea) {
  // Two targets side by side: areas 1 and 4 (a 2 by 2 grid), weights 1 and 0.5.
  InputData input = surfaceInput(20000);
  input.targets.clear();
  input.targets.push_back(gridTarget(1));
  // Ten units along x keeps the two targets apart, so the position alone tells whether targetIndex
  // is right.
  input.targets.push_back(gridTarget(2, AffineTm::translation({10, 0, 0})));
  input.targets[1].weight = 0.5f;
  core.generate(std::move(input), {});
  ASSERT_EQ(core.getInstanceCount(), 20000);
  int onFirst = 0;
  for (const InstanceData& i : core.instances()) {
    ASSERT_TRUE(i.surfacePoint);
    EXPECT_EQ(i.position.z, 0.0f);
    EXPECT_NEAR(i.normal.z, 1.0f, 1e-6);
    if (i.targetIndex == 0) {
      ++onFirst;
      EXPECT_TRUE(i.position.x >= 0 && i.position.x <= 1 && i.position.y >= 0 && i.position.y <= 1);
    } else {
      EXPECT_TRUE(i.position.x >= 10 && i.position.x <= 12 && i.position.y >= 0 && i.position.y <= 2);
    }
  }
  // Expected shares 1/3 and 2/3: chi-square with one degree of freedom.
  const double e0 = 20000.0 / 3, e1 = 40000.0 / 3;
  // For two classes this equals d * d / (20000 x 1/3 x 2/3), where d is the distance of onFirst
  // from 6667. The bound of 10.8, about the 99.9% point, therefore lets onFirst stray by some 219
  // instances.
  const double chi = std::pow(onFirst - e0, 2) / e0 + std::pow(20000 - onFirst - e1, 2) / e1;
  EXPECT_LT(chi, 10.8) << onFirst;
}

// In density mode instanceCount is an amount per square of side edgeSize, not a total: 100 / (2 x
// 2) = 25 per unit area, and 25 x 16 = 400.
TEST_F(ScatterCoreTest, ADensityAmountCountsOverTheWeightedArea) {
  InputData input = surfaceInput(0);
  input.userConfig.surfaceScattering.randomScattering.useDensity = true;
  input.userConfig.surfaceScattering.randomScattering.instanceCount = 100;
  input.userConfig.surfaceScattering.randomScattering.edgeSize = 2;  // 25 per unit area
  core.generate(std::move(input), {});
  EXPECT_EQ(core.getInstanceCount(), 400);  // 16 units

  // A constant map of 0.5 halves the weighted area and so the count.
  input = surfaceInput(0);
  // The earlier input was moved away and has been replaced by a fresh one, so the density settings
  // have to be made again.
  input.userConfig.surfaceScattering.randomScattering.useDensity = true;
  input.userConfig.surfaceScattering.randomScattering.instanceCount = 100;
  input.userConfig.surfaceScattering.randomScattering.edgeSize = 2;
  input.targets[0].densityMap = mapOf<ConstantMap>(Dir{0.5f, 0.5f, 0.5f});
  core.generate(std::move(input), {});
  EXPECT_EQ(core.getInstanceCount(), 200);
  // A constant map needs no grid of samples: each triangle keeps a single cell holding the map's
  // value, and the count becomes 25 x 16 x 0.5 = 200.
  for (const DistributionTriangle& t : core.meshScatter().triangles()) {
    ASSERT_EQ(t.density.cells.size(), 1u);
    EXPECT_EQ(t.density.cells[0].mean, 0.5f);
  }
}

// A negative map value counts as zero and must not give a negative weighted area, which would
// upset the choice of triangles by area.
TEST_F(ScatterCoreTest, AMapAtOrBelowZeroOrAZeroDensityValueGivesNothing) {
  for (const float value : {0.0f, -2.0f}) {
    InputData input = surfaceInput(100);
    input.targets[0].densityMap = mapOf<ConstantMap>(Dir{value, value, value});
    core.generate(std::move(input), {});
    EXPECT_EQ(core.getInstanceCount(), 0) << value;
    for (const DistributionTriangle& t : core.meshScatter().triangles()) {
      EXPECT_EQ(t.weightedArea, 0.0f);
      ASSERT_EQ(t.density.cells.size(), 1u);
      // The zero is carried by weightedArea alone. The one cell is left with a mean of 1, not with
      // the map's value.
      EXPECT_EQ(t.density.cells[0].mean, 1.0f);
    }
  }
  // The same holds for a plain density value with no map behind it.
  InputData input = surfaceInput(100);
  input.targets[0].densityMap = ColorOrMap::Evaluator({0, 0, 0, 1});
  core.generate(std::move(input), {});
  EXPECT_EQ(core.getInstanceCount(), 0);
}

TEST_F(ScatterCoreTest, InstancesFollowACheckerboardDensityMap) {
  // Squares of a quarter unit, over a 4 by 4 target: every instance on a
  // square of value 1, spread evenly over those squares.
  InputData input = surfaceInput(16000);
  input.targets[0].densityMap = mapOf<CheckerMap>(4.0f);
  core.generate(std::move(input), {});
  ASSERT_EQ(core.getInstanceCount(), 16000);
  // One counter for each square: 4 units at 4 squares a unit is 16 along each side, stored row by
  // row.
  std::vector<int> perSquare(256, 0);
  int wrong = 0;
  for (const InstanceData& i : core.instances()) {
    // A point on the target's far edge, x = 4, would give column 16, so it is held to 15.
    // Elsewhere x = 3.3 gives 13.2 and so column 13.
    const int x = std::min(15, static_cast<int>(i.position.x * 4)), y = std::min(15, static_cast<int>(i.position.y * 4));
    // Squares with an even column plus row have value 1. A point at (0.3, 0.1) is on square (1,
    // 0), whose sum is odd, and counts as wrong.
    if (((x + y) & 1) != 0) {
      ++wrong;
    } else {
      ++perSquare[static_cast<size_t>(y * 16 + x)];
    }
  }
  // The map is sampled on a grid of about a hundredth of a triangle's side:
  // cells across a square's edge put some points on the neighbour.
  EXPECT_LT(wrong, 16000 * 3 / 100);
  // Half of the 256 squares have value 1, so each should receive about 125 instances.
  const double expected = 16000.0 / 128;
  double chi = 0;
  for (int s = 0; s < 256; ++s) {
    // Unpacks the index into its column, s % 16, and row, s / 16, and passes over the squares of
    // value 0.
    if (((s % 16 + s / 16) & 1) == 0) chi += std::pow(perSquare[static_cast<size_t>(s)] - expected, 2) / expected;
  }
  // 127 degrees of freedom: the 99.9% point is about 181.
  EXPECT_LT(chi, 181.0);
}

// Volume mode uses only the box around a target's triangles, so one slanted triangle is enough to
// describe a box.
TEST_F(ScatterCoreTest, VolumeRandomFillsTheTargetBoxes) {
  InputData input = surfaceInput(3000);
  input.userConfig.common.scatteringSelection = ScatteringSelection::ThreeD;
  // The volume mode has a count of its own, apart from the surface count given to surfaceInput.
  input.userConfig.volumeRandomScattering.instanceCount = 3000;
  input.targets.clear();
  DistributionObjectInput box;
  // The corners span a box of 1 by 2 by 3 in object space, which the transform below turns into x
  // 5..7, y 0..2, z 0..3.
  box.triangles.push_back(upTriangle({0, 0, 0}, {1, 0, 0}, {1, 2, 3}));
  AffineTm transform = AffineTm::translation({5, 0, 0});
  transform.rows[0][0] = 2;  // twice as wide: volume 12
  box.transform = transform;
  input.targets.push_back(box);
  DistributionObjectInput flat = gridTarget(2);  // zero extent in z
  input.targets.push_back(flat);
  core.generate(std::move(input), {});
  ASSERT_EQ(core.getInstanceCount(), 3000);
  for (const InstanceData& i : core.instances()) {
    // The flat target has no volume, so it must receive no instances even though it has surface
    // area.
    EXPECT_EQ(i.targetIndex, 0);
    EXPECT_FALSE(i.surfacePoint);
    EXPECT_TRUE(i.position.x >= 5 && i.position.x <= 7 && i.position.y >= 0 && i.position.y <= 2 &&
                i.position.z >= 0 && i.position.z <= 3);
    // With no surface under the instance, the frame is the plain z and x axes.
    EXPECT_EQ(i.normal, (Dir{0, 0, 1}));
    EXPECT_EQ(i.tangent, (Dir{1, 0, 0}));
  }
}

// An id holds the instance's index in its low 32 bits, and a part that depends on the seed in its
// high 32 bits. The same input must give the same ids again, because overrides are stored by id.
TEST_F(ScatterCoreTest, IdsAreStableAndTheSeedChangesTheirHighHalf) {
  core.generate(surfaceInput(50, 3), {});
  std::vector<uint64_t> first;
  for (const InstanceData& i : core.instances()) first.push_back(i.instanceId);
  core.generate(surfaceInput(50, 3), {});
  for (int32_t i = 0; i < 50; ++i) {
    EXPECT_EQ(core.instances()[i].instanceId, first[static_cast<size_t>(i)]);
    EXPECT_EQ(core.instances()[i].instanceId & 0xFFFFFFFFu, static_cast<uint64_t>(i));
  }
  core.generate(surfaceInput(50, 4), {});
  // Only the high halves are compared, since the low halves are the same indices under either
  // seed.
  for (int32_t i = 0; i < 50; ++i) EXPECT_NE(core.instances()[i].instanceId >> 32, first[static_cast<size_t>(i)] >> 32);
}

TEST_F(ScatterCoreTest, KeepGoingFalseAtTheFirstCheckKeepsThePreviousResult) {
  core.generate(surfaceInput(30), {});
  ASSERT_EQ(core.getInstanceCount(), 30);
  int asked = 0;
  // Returns false at the first call, when asked becomes 1. A second call would return true, so the
  // count of 1 below also shows that the engine does not ask again after a refusal.
  core.generate(surfaceInput(70), [&] { return ++asked > 1 ? true : false; });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(core.getInstanceCount(), 30);
  // Stopped at the check after scattering: instances without ids.
  asked = 0;
  // Lets two checks pass and refuses the third. By then the 70 new instances have replaced the 30
  // old ones, but their ids have not been written.
  core.generate(surfaceInput(70), [&] { return ++asked < 3; });
  EXPECT_EQ(core.getInstanceCount(), 70);
  // Index 5 tells the two states apart: a finished id would have 5 in its low half.
  EXPECT_EQ(core.instances()[5].instanceId, 0u);
}

// Copies are stored after all the roots, in root order, so with ten roots the copy of root j is at
// 10 + j.
TEST_F(ScatterCoreTest, ALinkedModelGetsACopyOfEveryRootInstance) {
  InputData input = surfaceInput(10);
  ModelData second = unitModel();
  second.linkedTo = 0;
  second.worldTm = AffineTm::translation({0, 0, 2});
  input.models.push_back(second);
  core.generate(std::move(input), {});
  ASSERT_EQ(core.getRootInstanceCount(), 10);
  ASSERT_EQ(core.getInstanceCount(), 20);
  for (int32_t j = 0; j < 10; ++j) {
    int32_t first = 0, count = 0;
    ASSERT_TRUE(core.getLinkedInstancesInfo(j, first, count));
    EXPECT_EQ(first, 10 + j);
    EXPECT_EQ(count, 1);
    const InstanceData& copy = core.instances()[first];
    EXPECT_EQ(copy.modelIndex, 1);
    EXPECT_EQ(copy.rootInstance(), j);
    // A copy keeps its root's raw position. The linked model's offset comes in only when
    // getInstanceInfo builds the transform.
    EXPECT_EQ(copy.position, core.instances()[j].position);
    EXPECT_EQ(copy.instanceId & 0xFFFFFFFFu, static_cast<uint64_t>(first));
    // The lookup goes from root to copies only; asking it about a copy gives false.
    EXPECT_FALSE(core.getLinkedInstancesInfo(first, first, count));
    // The copy is placed through its model's pivot: two units above the root.
    const AffineTm root = core.getInstanceInfo(j, core.config().transforms).transform;
    const AffineTm linked = core.getInstanceInfo(10 + j, core.config().transforms).transform;
    const Pos a = root.transformPoint({0, 0, 2}), b = linked.transformPoint({0, 0, 0});
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
  }
  // The root's bounds grew to hold the linked model.
  EXPECT_EQ(core.getModelData(0)->boundsMax.z, 3.0f);
}

// The limit counts every copy: roots with their linked models' copies are
// kept while all of them fit, and the engine tells what was asked for.
TEST_F(ScatterCoreTest, TheLimitCountsTheCopiesOfLinkedModels) {
  // Roots kept are the smaller of count and limit / (1 + linked), rounded down. For 10 roots with
  // 2 links and a limit of 20 that is 20 / 3 = 6 roots and 18 instances. The two places left stay
  // empty, as a root is not kept without all its copies. The number asked for stays at 10 x 3 =
  // 30.
  const struct {
    const char* name;
    int32_t count;
    int32_t limit;
    int32_t linked;
    int32_t roots;
    int64_t asked;
  } cases[] = {
      {"within", 10, 100, 2, 10, 30},
      {"linked copies past the limit", 10, 20, 2, 6, 30},
      {"roots past the limit", 50, 12, 1, 6, 100},
      {"no links", 50, 12, 0, 12, 50},
  };
  for (const auto& c : cases) {
    InputData input = surfaceInput(c.count);
    input.userConfig.common.instanceCountLimit = c.limit;
    for (int32_t k = 0; k < c.linked; ++k) {
      ModelData linked = unitModel();
      linked.linkedTo = 0;
      input.models.push_back(linked);
    }
    core.generate(std::move(input), {});
    EXPECT_EQ(core.getRootInstanceCount(), c.roots) << c.name;
    EXPECT_EQ(core.getInstanceCount(), c.roots * (1 + c.linked)) << c.name;
    EXPECT_LE(core.getInstanceCount(), c.limit) << c.name;
    EXPECT_EQ(core.getRequestedInstanceCount(), c.asked) << c.name;
  }
}

// Model 0 may not be placed, so model 1 takes over as root and model 2 is linked to it. Model 3 is
// not linkable either and drops out, which leaves 4 roots and 4 copies.
TEST_F(ScatterCoreTest, ARootThatCannotBeLinkedMovesToItsFirstLinkedModel) {
  InputData input = surfaceInput(4);
  input.models[0].linkable = false;
  for (int k = 0; k < 2; ++k) {
    ModelData linked = unitModel();
    linked.linkedTo = 0;
    input.models.push_back(linked);
  }
  ModelData ignored = unitModel();
  ignored.linkedTo = 0;
  ignored.linkable = false;
  input.models.push_back(ignored);
  core.generate(std::move(input), {});
  ASSERT_EQ(core.getInstanceCount(), 8);
  for (int32_t j = 0; j < 4; ++j) {
    // Indices 0 to 3 are the new roots and 4 to 7 their copies.
    EXPECT_EQ(core.getInstanceModelIndex(j), 1);
    EXPECT_EQ(core.getInstanceModelIndex(4 + j), 2);
    int32_t first = 0, count = 0;
    EXPECT_TRUE(core.getLinkedInstancesInfo(j, first, count));
    EXPECT_EQ(first, 4 + j);
    EXPECT_EQ(count, 1);
  }
}

TEST_F(ScatterCoreTest, ALinkChainWithoutEndIsAStop) {
  InputData input = surfaceInput(4);
  // Model 1 links to 2 and model 2 back to 1, so following the links reaches no root. The engine
  // has to stop with an exception and not loop.
  for (const int32_t to : {2, 1}) {
    ModelData model = unitModel();
    model.linkedTo = to;
    input.models.push_back(model);
  }
  EXPECT_THROW(core.generate(std::move(input), {}), StopException);
}

// An override is stored under a root's id and replaces its whole transform; copies then follow
// from the root's new place.
TEST_F(ScatterCoreTest, OverridesReplaceTransformsOfRootsAndTheirCopies) {
  InputData input = surfaceInput(3);
  ModelData second = unitModel();
  second.linkedTo = 0;
  second.worldTm = AffineTm::translation({1, 0, 0});
  input.models.push_back(second);
  core.generate(std::move(input), {});
  const uint64_t id = core.instances()[1].instanceId;
  const AffineTm moved = AffineTm::translation({7, 8, 9});
  core.setInstanceOverride(id, moved);
  // A second override for the same id replaces the first, so 7, 8, 9 must not show up below.
  core.setInstanceOverride(id, AffineTm::translation({4, 5, 6}));
  // Clearing an id that has no override is allowed and changes nothing.
  core.setInstanceOverride(12345, std::nullopt);
  InstanceInfo root = core.getInstanceInfo(1, core.config().transforms);
  EXPECT_TRUE(root.overridden);
  EXPECT_EQ(root.transform.translationPart(), (Dir{4, 5, 6}));
  // Index 4 is the copy of root 1, after the three roots. Its model sits one unit along x, so (4,
  // 5, 6) becomes (5, 5, 6).
  const InstanceInfo copy = core.getInstanceInfo(4, core.config().transforms);
  EXPECT_TRUE(copy.overridden);
  EXPECT_EQ(copy.transform.translationPart(), (Dir{5, 5, 6}));
  EXPECT_FALSE(core.getInstanceInfo(0, core.config().transforms).overridden);
  // Moving the copy by one unit along y moves its root.
  const AffineTm next = core.calculateOverrideTransform(4, AffineTm::translation({0, 1, 0}));
  // The result is for the root, with the link's offset taken out again: x is 4, not the copy's 5.
  EXPECT_EQ(next.translationPart(), (Dir{4, 6, 6}));
  // Overrides survive a generation.
  core.generate(surfaceInput(3), {});
  // This works because the same seed and count give instance 1 the same id, under which the
  // override was kept.
  EXPECT_TRUE(core.getInstanceInfo(1, core.config().transforms).overridden);
  core.setInstanceOverride(id, std::nullopt);
  EXPECT_FALSE(core.getInstanceInfo(1, core.config().transforms).overridden);
}

TEST_F(ScatterCoreTest, QueriesOfVisibilityAndSurfaceLocation) {
  InputData input = surfaceInput(5);
  // A target of two triangles goes in front. With weight 0 it receives no instances, yet its
  // triangles still take the first two places in the numbering.
  input.targets.insert(input.targets.begin(), gridTarget(1, AffineTm::translation({0, 0, -50})));
  input.targets[0].weight = 0;
  // One element number per model triangle, so triangle 2 belongs to element 1.
  input.models[0].elements = {0, 1, 1};
  core.generate(std::move(input), {});
  ASSERT_EQ(core.getInstanceCount(), 5);
  EXPECT_TRUE(core.isWholeInstanceVisible(0));
  EXPECT_EQ(core.isInstanceTriangleVisible(0, 2), true);
  EXPECT_TRUE(core.isInstanceElementVisible(0, 1));
  // An index past the end is answered with false.
  EXPECT_FALSE(core.isWholeInstanceVisible(99));
  const Optional<InstanceSurfaceLocation> where = core.getInstanceSurfaceLocation(0);
  ASSERT_TRUE(where);
  EXPECT_EQ(where->targetIndex, 1);
  // A surface point numbers triangles across all targets, while the location numbers them within
  // its own target, hence the 2 taken off.
  EXPECT_EQ(where->triangleIndex, core.instances()[0].surfacePoint->triangleIndex - 2);
  EXPECT_GE(where->triangleIndex, 0);
}

// The OneD selection works on splines and this input has none. The surface count of 10 must not be
// used in their place.
TEST_F(ScatterCoreTest, ModesWithoutTheirGeneratorGiveNoInstances) {
  InputData input = surfaceInput(10);
  input.userConfig.common.scatteringSelection = ScatteringSelection::OneD;
  core.generate(std::move(input), {});
  EXPECT_EQ(core.getInstanceCount(), 0);
}

// Uses TEST and not the fixture, because the fixture's LibraryScope would start the library.
TEST(ScatterCoreStopped, GeneratesNothingWhileTheLibraryIsStopped) {
  Scheduler scheduler(1);
  ScatterCore core(scheduler);
  core.generate(surfaceInput(10), {});
  EXPECT_EQ(core.getInstanceCount(), 0);
}

}  // namespace

// The room reserved for a generation: the roots, and the linked models'
// copies in proportion to their roots' share of the frequencies, a
// twentieth over.
TEST_F(ScatterCoreTest, TheInstanceEstimateCountsTheLinkedModelsCopies) {
  // The estimate reads the models of the core's last generation, so generate has to run before
  // each new set of models is asked about.
  InputData input = surfaceInput(100);
  // Model 0 has 2 of the 3 parts of the root frequencies, so about 67 of 100 roots get a copy; a
  // twentieth more makes 70. The exact product is a whole number, so a rounding error just below
  // it would be cut to 69.
  input.models[0].frequency = 2.0f;
  input.models.push_back(unitModel());  // a second root, frequency 1
  ModelData linked = unitModel();
  linked.linkedTo = 0;
  input.models.push_back(linked);
  core.generate(std::move(input), {});
  // 100 + trunc(1.05 x 2 x 100 / 3)
  EXPECT_EQ(estimateInstanceCount(100, core), 170);
  EXPECT_EQ(estimateInstanceCount(0, core), 0);
  // The twentieth is added to the copies only: with no links the estimate is exactly 100, not 105.
  core.generate(surfaceInput(100), {});
  EXPECT_EQ(estimateInstanceCount(100, core), 100);
}
