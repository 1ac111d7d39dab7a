// The filter passes: skipping, first refusal, compaction order, the same
// survivors on 1, 2 and 16 workers, and the passes inside generation.
// The suites named Concurrency also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine_fixture.h"
#include "scatter/engine/instance_filter.h"

// The ThreadSanitizer suppressions of this executable are in
// worker_independence_test.cpp.

namespace filter_pass_tests {

using namespace scatter_test;

// Whatever is left after this filter was never put to it.
class RejectAll final : public IInstanceFilter {
 public:
  bool filterOrModify(InstanceData&) const override { return false; }
};

// Keeps about half the instances by a hash of the id and marks the kept.
class KeepByHash final : public IInstanceFilter {
 public:
  bool filterOrModify(InstanceData& instance) const override {
    const uint64_t h = instance.instanceId * 0x9E3779B97F4A7C15ULL;
    // The top three bits give 0 to 7, and values 0 to 3 are refused.
    if ((h >> 61) < 4) return false;
    // The mark has at most 24 bits, so the float holds it exactly. It shows whether a change made
    // by the filter stays with its instance when the survivors are moved together.
    instance.scaleFactor.y = static_cast<float>(h >> 40);
    return true;
  }
};

// The filter interface is const and several workers may call it at once, so the counter is mutable
// and atomic. Relaxed order is enough because the total is read only after the pass has returned.
class CountCalls final : public IInstanceFilter {
 public:
  bool filterOrModify(InstanceData&) const override {
    calls.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  mutable std::atomic<int> calls{0};
};

// The id is also the starting position, so ascending ids after a pass mean the order was kept.
Stack<InstanceData> numbered(int n) {
  Stack<InstanceData> instances;
  for (int i = 0; i < n; ++i) instances.emplace().instanceId = static_cast<uint64_t>(i);
  return instances;
}

std::vector<uint64_t> idsOf(const Stack<InstanceData>& instances) {
  std::vector<uint64_t> ids;
  for (const InstanceData& i : instances) ids.push_back(i.instanceId);
  return ids;
}

TEST(ScatterFilterPasses, SkippedInstancesSurvivePassOneAndPassTwoRemovesThem) {
  Scheduler scheduler(2);
  Stack<InstanceData> instances = numbered(100);
  const InstanceFilterList filters{makeSharedPtr<const RejectAll>()};
  // Ten of the hundred ids end in 3. The filter refuses everything it sees, so exactly these ten
  // can remain.
  const InstanceSkip overridden = [](const InstanceData& i) { return i.instanceId % 10 == 3; };
  parallelApplyInstanceFilters(overridden, filters, scheduler, instances);
  EXPECT_EQ(idsOf(instances), (std::vector<uint64_t>{3, 13, 23, 33, 43, 53, 63, 73, 83, 93}));
  // An empty skip function exempts no instance, so the same filter now removes the ten that were
  // left.
  parallelApplyInstanceFilters({}, filters, scheduler, instances);
  EXPECT_TRUE(instances.empty());
}

TEST(ScatterFilterPasses, TheFirstRefusalEndsTheQuestions) {
  Scheduler scheduler(1);
  Stack<InstanceData> instances = numbered(1000);
  const auto counter = makeSharedPtr<const CountCalls>();
  // The order matters: the counter stands second and is reached only by instances the first filter
  // kept. If a refusal did not end the questions, it would count all 1000.
  const InstanceFilterList filters{makeSharedPtr<const KeepByHash>(), counter};
  parallelApplyInstanceFilters({}, filters, scheduler, instances);
  EXPECT_EQ(counter->calls.load(), instances.size());
  // The hash keeps about half, so the limits are set loosely around 500.
  EXPECT_GT(instances.size(), 300);
  EXPECT_LT(instances.size(), 700);
  for (int32_t i = 1; i < instances.size(); ++i) EXPECT_LT(instances[i - 1].instanceId, instances[i].instanceId);
}

TEST(ScatterFilterPassesConcurrency, SevenThousandInstancesGiveTheSameSurvivorsInOrder) {
  const InstanceFilterList filters{makeSharedPtr<const KeepByHash>()};
  // The filter asked directly, one instance after the other.
  Stack<InstanceData> direct = numbered(7000);
  std::vector<InstanceData> reference;
  for (InstanceData& i : direct) {
    if (KeepByHash().filterOrModify(i)) reference.push_back(i);
  }
  // More than 6400 instances: the flags are computed in parallel.
  for (const int32_t workers : {1, 2, 16}) {
    Scheduler scheduler(workers);
    // The filter writes into the instances, so each worker count starts from a fresh list.
    Stack<InstanceData> all = numbered(7000);
    parallelApplyInstanceFilters({}, filters, scheduler, all);
    ASSERT_EQ(all.size(), static_cast<int32_t>(reference.size())) << workers;
    // Differences are counted and checked once, so a failure prints one line and not thousands.
    size_t different = 0;
    for (size_t i = 0; i < reference.size(); ++i) different += !(all[static_cast<int32_t>(i)] == reference[i]);
    EXPECT_EQ(different, 0u) << workers;
  }
}

// Surface input with every filter switched on: collisions, slope, altitude
// with a falloff, an exclude area, and edge trimming of an element model.
InputData filteredInput(int32_t count) {
  InputData input = surfaceInput(count, 5);
  input.userConfig.common.collisionDetection.avoidCollisions = true;
  input.userConfig.common.collisionDetection.strictness = 0.15f;
  SlopeLimitationData& slope = input.userConfig.surfaceScattering.slopeLimitation;
  slope.enabled = true;
  slope.upMode = CoordSpace::World;
  slope.upToNormalAngleFrom = 0;
  // The bent row has the normal (0, -1, 1)/√2, which is 45 degrees from up and so beyond this
  // limit of 30.
  slope.upToNormalAngleTo = 30 * std::numbers::pi_v<float> / 180;
  AltitudeLimitationData& altitude = input.userConfig.surfaceScattering.altitudeLimitation;
  altitude.enabled = true;
  altitude.limitMode = AltitudeLimitMode::World;
  // The range holds both heights of this input, 0 and 1. The curve's keys, 0.2 and 0.9, both lie
  // below 1.
  altitude.from = -1;
  altitude.to = 1;
  altitude.falloffCurve = Curve({{0, 0.2f}, {1, 0.9f}}, 0);
  // The grid bends up 45 degrees along its last row, beyond the slope limit.
  for (Triangle& t : input.targets[0].triangles) {
    bool bent = false;
    for (Pos& p : t.geometry.positions) {
      // Grid corners have whole y values, so only those at y = 4 are lifted. The last row then
      // climbs by 1 over a length of 1.
      p.z = p.y > 3.5f ? 1.0f : 0.0f;
      bent = bent || p.y > 3.5f;
    }
    // Moving the corners leaves the old upward normals in place, so they are set here to match the
    // slope z = y - 3.
    if (bent) t.geometry.normals.fill(Dir{0, -0.70710678f, 0.70710678f});
  }
  ModelData& model = input.models[0];
  model.elementTrimming = true;
  // 36 elements from -0.5 to 0.5 in x and y, the same footprint as the model's bounds. The test of
  // the engine queries relies on this number and must change with it.
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) model.elementPositions.push_back({0.2f * x - 0.5f, 0.2f * y - 0.5f, 0});
  }
  DependentConfig dependent;
  dependent.edgeTrimming = dependent.edgeTrimmingAllowed = true;
  input.dependentConfig = dependent;
  MeshModifier hole;
  // Operation 1 excludes. Nothing is left up to 0.1 from the triangle and nothing changes from 0.6
  // on. Halfway, at 0.35, the factor is 0.5 times the scale of 0.5, about 0.25.
  hole.operation = 1;
  hole.falloffNear = 0.1f;
  hole.falloffFar = 0.6f;
  hole.scale = 0.5f;
  Triangle t;
  t.geometry.positions = {Pos{1, 1, 0}, Pos{2.5f, 1, 0}, Pos{1, 2.5f, 0}};
  hole.triangles.push_back(t);
  input.meshModifiers.push_back(hole);
  return input;
}

TEST(ScatterGenerationFiltersConcurrency, EveryFilterGivesTheSameResultOnOneTwoAndSixteenWorkers) {
  const LibraryScope library;
  const std::vector<InstanceData> one = generateOn(1, [] { return filteredInput(9000); });
  // Collisions leave a few hundred instances on the 16 square units.
  ASSERT_GT(one.size(), 50u);
  // These two counts show that trimming and scaling took effect. Without them the comparison
  // between worker counts could pass on a result that these filters never touched.
  size_t masked = 0, scaled = 0;
  for (const InstanceData& i : one) {
    masked += !i.elementVisibility.empty();
    scaled += i.scaleFactor.x < 1;
    // Squares above y = 3 belong to the bent row, which the slope limit removes.
    EXPECT_LE(i.position.y, 3.0f);
  }
  EXPECT_GT(masked, 0u);
  EXPECT_GT(scaled, 0u);
  for (const int32_t workers : {2, 16}) {
    const std::vector<InstanceData> many = generateOn(workers, [] { return filteredInput(9000); });
    ASSERT_EQ(many.size(), one.size()) << workers;
    for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(many[i], one[i]) << workers << " workers, instance " << i;
  }
}

TEST(ScatterGenerationFiltersConcurrency, ManyInstancesFilterInParallelTheSameAsInline) {
  const LibraryScope library;
  // No collisions: the passes see more than 6400 instances.
  const auto make = [] {
    InputData input = filteredInput(24000);
    input.userConfig.common.collisionDetection.avoidCollisions = false;
    return input;
  };
  const std::vector<InstanceData> one = generateOn(1, make);
  // Even the survivors exceed the threshold for parallel work, so the input of the passes did too.
  ASSERT_GT(one.size(), 6400u);
  for (const int32_t workers : {2, 16}) {
    const std::vector<InstanceData> many = generateOn(workers, make);
    ASSERT_EQ(many.size(), one.size()) << workers;
    size_t different = 0;
    for (size_t i = 0; i < one.size(); ++i) different += !(many[i] == one[i]);
    EXPECT_EQ(different, 0u) << workers;
  }
}

TEST(ScatterGenerationFiltersConcurrency, CameraClippingKeepsWhatAViewFromAboveSees) {
  const LibraryScope library;
  const auto make = [] {
    InputData input = surfaceInput(8000, 9);
    input.userConfig.common.cameraClipping.enabled = true;
    input.userConfig.common.cameraClipping.extendView = 0;
    DependentConfig dependent;
    DependentConfig::CameraClipping camera;
    // A parallel view straight down onto the square [0, 2] x [0, 2].
    camera.viewKind = 1;
    // The view corners lie at the camera's own height, and the view reaches straight down from
    // them. With extendView at 0 there is no margin, so the positions can be checked against the
    // square itself.
    camera.cameraPosition = {1, 1, 10};
    camera.viewDirection = {0, 0, -1};
    camera.corners = {Pos{0, 0, 10}, Pos{2, 0, 10}, Pos{2, 2, 10}, Pos{0, 2, 10}};
    dependent.camera = camera;
    input.dependentConfig = dependent;
    return input;
  };
  const std::vector<InstanceData> one = generateOn(1, make);
  // A quarter of the 4 by 4 target is seen.
  EXPECT_GT(one.size(), 1800u);
  EXPECT_LT(one.size(), 2200u);
  for (const InstanceData& i : one) {
    EXPECT_TRUE(i.position.x >= 0 && i.position.x <= 2 && i.position.y >= 0 && i.position.y <= 2)
        << i.position.x << " " << i.position.y;
  }
  for (const int32_t workers : {2, 16}) EXPECT_EQ(generateOn(workers, make), one) << workers;
}

TEST(ScatterGenerationFilters, OverriddenInstancesSkipPassOneAndCollisionsOnlyWithCheckOverrides) {
  const LibraryScope library;
  Scheduler scheduler(2);
  ScatterCore core(scheduler);
  const auto make = [](bool checkOverrides) {
    InputData input = surfaceInput(400, 3);
    input.userConfig.common.collisionDetection.avoidCollisions = true;
    DependentConfig dependent;
    dependent.checkOverrides = checkOverrides;
    input.dependentConfig = dependent;
    return input;
  };
  // This first run has no overrides and gives the survivors that the later runs are measured
  // against.
  core.generate(make(false), {});
  std::vector<uint64_t> kept;
  for (const InstanceData& i : core.instances()) kept.push_back(i.instanceId);
  // Enough must survive to compare, and far fewer than 400, so that collisions are known to have
  // removed some.
  ASSERT_GT(kept.size(), 2u);
  ASSERT_LT(kept.size(), 100u);
  // The id of the first instance that collisions removed (the low half of
  // an id is the instance's index before filtering).
  uint64_t second = kept[0];
  while (std::find(kept.begin(), kept.end(), second) != kept.end()) ++second;
  core.setInstanceOverride(second, AffineTm{});
  // The override stays in the core across generate calls. With checkOverrides off it gives no
  // exemption from collisions, so the count does not change.
  core.generate(make(false), {});
  EXPECT_EQ(core.getInstanceCount(), static_cast<int32_t>(kept.size()));
  core.generate(make(true), {});
  std::vector<uint64_t> exempt;
  for (const InstanceData& i : core.instances()) exempt.push_back(i.instanceId);
  EXPECT_NE(std::find(exempt.begin(), exempt.end(), second), exempt.end());
  // Its box blocks nothing, so every other survivor stays.
  EXPECT_EQ(exempt.size(), kept.size() + 1);

  // A slope range no instance meets keeps only the overridden one.
  InputData steep = make(false);
  // Collisions are switched off so that the slope limit alone decides. The range of 3 to 3.1
  // radians is about 172 to 178 degrees, while the normals of the flat target point straight up at
  // an angle of 0.
  steep.userConfig.common.collisionDetection.avoidCollisions = false;
  steep.userConfig.surfaceScattering.slopeLimitation.enabled = true;
  steep.userConfig.surfaceScattering.slopeLimitation.upToNormalAngleFrom = 3;
  steep.userConfig.surfaceScattering.slopeLimitation.upToNormalAngleTo = 3.1f;
  core.generate(std::move(steep), {});
  // checkOverrides is off here as well, so skipping pass one does not depend on it.
  ASSERT_EQ(core.getInstanceCount(), 1);
  EXPECT_EQ(core.getInstanceInfo(0, core.config().transforms).id, second);
}

TEST(ScatterGenerationFilters, SplineModeNeverBuildsTheAreaFilter) {
  const LibraryScope library;
  const auto make = [](bool withArea) {
    InputData input = surfaceInput(0, 2);
    input.userConfig.common.scatteringSelection = ScatteringSelection::OneD;
    input.userConfig.splineScattering.spacing = 0.5f;
    // A length of 10 at a spacing of 0.5 gives about 20 instances, well below this limit, so the
    // limit does not shape the result.
    input.userConfig.common.instanceCountLimit = 100;
    SplineObjectInput spline;
    spline.segments = {{{0, 0, 0}, {10, 0, 0}}};
    input.splines.push_back(spline);
    if (withArea) {
      SplineModifier everywhere;
      everywhere.operation = 1;
      // Everything within 999 of the line is fully excluded, which covers the whole spline. If the
      // area filter were built in this mode, no instance would be left and the comparison with the
      // plain run would fail.
      everywhere.falloffNear = 999;
      everywhere.falloffFar = 1000;
      everywhere.segments = {{Pos{0, 0, 0}, Pos{10, 0, 0}}};
      input.splineModifiers.push_back(everywhere);
    }
    return input;
  };
  const std::vector<InstanceData> plain = generateOn(2, [&] { return make(false); });
  const std::vector<InstanceData> area = generateOn(2, [&] { return make(true); });
  ASSERT_GT(plain.size(), 10u);
  EXPECT_EQ(area, plain);
  // The same area in surface mode removes everything near it.
  const std::vector<InstanceData> surface = generateOn(2, [] {
    InputData input = surfaceInput(500, 2);
    SplineModifier everywhere;
    everywhere.operation = 1;
    everywhere.falloffNear = 999;
    everywhere.falloffFar = 1000;
    everywhere.segments = {{Pos{0, 0, 0}, Pos{10, 0, 0}}};
    input.splineModifiers.push_back(everywhere);
    return input;
  });
  EXPECT_TRUE(surface.empty());
}

TEST(ScatterGenerationFilters, TrimmedElementsAreReadThroughTheEngineQueries) {
  const LibraryScope library;
  Scheduler scheduler(2);
  ScatterCore core(scheduler);
  InputData input = filteredInput(3000);
  // Without collisions many more instances remain, and with them more clumps that overhang an
  // edge.
  input.userConfig.common.collisionDetection.avoidCollisions = false;
  // Two triangles per element, so triangle t belongs to element t / 2.
  for (int32_t e = 0; e < 36; ++e) input.models[0].elements.insert(input.models[0].elements.end(), {e, e});
  core.generate(std::move(input), {});
  int32_t partly = 0;
  for (int32_t i = 0; i < core.getInstanceCount(); ++i) {
    const std::vector<uint8_t>& mask = core.instances()[i].elementVisibility;
    // An empty mask means that the whole instance is visible, so only instances with a mask are
    // checked element by element.
    EXPECT_EQ(core.isWholeInstanceVisible(i), mask.empty());
    if (mask.empty()) continue;
    ++partly;
    ASSERT_EQ(mask.size(), 36u);
    for (int32_t e = 0; e < 36; ++e) {
      EXPECT_EQ(core.isInstanceElementVisible(i, e), mask[static_cast<size_t>(e)] != 0);
      // Asks for the second triangle of each element: triangle 11 belongs to element 5 and must
      // give the same answer as that element.
      EXPECT_EQ(core.isInstanceTriangleVisible(i, 2 * e + 1), Optional<bool>(mask[static_cast<size_t>(e)] != 0));
    }
  }
  // Without at least one trimmed instance the checks inside the loop would never have run.
  EXPECT_GT(partly, 0);
}

}  // namespace filter_pass_tests
