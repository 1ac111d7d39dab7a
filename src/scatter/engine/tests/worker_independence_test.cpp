// The same input gives bit-identical instances on any number of workers,
// for every built mode. Its suite also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "harnel/detail/race_annotations.h"
#include "scatter/engine/vector_helpers.h"

#ifdef HARNEL_THREAD_SANITIZER
// The system's oneTBB is not instrumented (see the scheduler's tests):
// accesses in its own code are not checked; our hand-offs are announced.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return Harnel::Detail::kOneTbbRaceSuppressions;
}
#endif

namespace {

using namespace scatter_test;

class ScatterWorkersConcurrency : public testing::TestWithParam<const char*> {};

InputData inputFor(const std::string& mode) {
  InputData input = surfaceInput(5003, 11);
  // Boxes are made, and tiny ones seldom meet, so collision avoidance runs
  // and keeps nearly all.
  input.userConfig.common.collisionDetection.avoidCollisions = true;
  input.userConfig.common.collisionDetection.strictness = 0.002f;
  input.models.push_back(unitModel(2));
  if (mode == "volume") {
    input.userConfig.common.scatteringSelection = ScatteringSelection::ThreeD;
    input.userConfig.volumeRandomScattering.instanceCount = 5003;
    DistributionObjectInput box;
    box.triangles.push_back(upTriangle({0, 0, 0}, {1, 0, 0}, {1, 2, 3}));
    input.targets.push_back(box);
  } else if (mode == "spline") {
    input.userConfig.common.scatteringSelection = ScatteringSelection::OneD;
    input.userConfig.splineScattering.spacing = 0.1f;
    input.userConfig.splineScattering.jitter = 0.8f;
    input.userConfig.common.instanceCountLimit = 5003;
    for (int s = 0; s < 37; ++s) {
      SplineObjectInput spline;
      const auto y = static_cast<float>(s);
      spline.segments = {{{0, y, 0}, {7, y, 0}}, {{7, y, 0}, {7, y + 0.5f, 2}}, {{7, y + 0.5f, 2}, {1, y, 3}}};
      input.splines.push_back(spline);
    }
  } else if (mode == "uv") {
    input.userConfig.surfaceScattering.mode = SurfaceMode::Uv;
    input.userConfig.surfaceScattering.uvScattering.spacing.u = 0.05f;
    input.userConfig.surfaceScattering.uvScattering.jitter.u = 0.5f;
    input.userConfig.common.instanceCountLimit = 5003;
  } else if (mode == "large target") {
    // More triangles than one work item prepares, each with its own normals.
    AffineTm tm;
    tm.rows[0] = {0.8f, -0.6f, 0, 3};
    tm.rows[1] = {0.6f, 0.8f, 0, -1};
    tm.rows[2] = {0, 0, 1.5f, 2};
    input.targets[0] = gridTarget(40, tm);
    for (size_t k = 0; k < input.targets[0].triangles.size(); ++k) {
      const Dir n = normalised(Dir{static_cast<float>(k % 7) * 0.1f, static_cast<float>(k % 5) * 0.1f, 1});
      input.targets[0].triangles[k].geometry.normals = {n, n, n};
    }
  } else if (mode == "density") {
    input.targets[0].densityMap = mapOf<CheckerMap>(2.0f);
    // Without the map the mode would compare uniform lists.
    EXPECT_TRUE(input.targets[0].densityMap.hasMap());
  }
  return input;
}

TEST_P(ScatterWorkersConcurrency, InstanceListsAreIdenticalOnOneTwoAndSixteenWorkers) {
  const LibraryScope library;
  const std::string mode = GetParam();
  const std::vector<InstanceData> one = generateOn(1, [&] { return inputFor(mode); });
  // Spline jitter drops the instances it moves past a spline's end.
  ASSERT_GT(one.size(), 4900u);
  for (const int32_t workers : {2, 16}) {
    const std::vector<InstanceData> many = generateOn(workers, [&] { return inputFor(mode); });
    ASSERT_EQ(many.size(), one.size()) << workers;
    size_t different = 0;
    for (size_t i = 0; i < one.size(); ++i) different += !(one[i] == many[i]);
    EXPECT_EQ(different, 0u) << workers << " workers";
  }
}

// A regeneration empties the previous long list on the workers first.
TEST(ScatterRegenerationConcurrency, ARegeneratedLongListEqualsTheFreshOne) {
  const LibraryScope library;
  const auto make = [] {
    InputData input = surfaceInput(70001, 5);
    input.userConfig.common.instanceCountLimit = 70001;
    return input;
  };
  const std::vector<InstanceData> fresh = generateOn(1, make);
  ASSERT_EQ(fresh.size(), 70001u);
  Scheduler scheduler(16);
  ScatterCore core(scheduler);
  core.generate(make(), {});
  core.generate(make(), {});
  ASSERT_EQ(core.getInstanceCount(), 70001);
  size_t different = 0;
  for (size_t i = 0; i < fresh.size(); ++i) different += !(fresh[i] == core.instances()[static_cast<int32_t>(i)]);
  EXPECT_EQ(different, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, ScatterWorkersConcurrency, testing::Values("surface", "large target", "volume", "density", "uv",
                                                                  "spline"));

}  // namespace
