/*
 * Drives the scene's ray dispatcher and compares what reached the simulated device: the journal of
 * dispatches, barriers and queries, and the constants read back from GPU memory. Tests first drain
 * the journal to drop the entries of scene setup, then dispatch, then collect the new lines.
 * Further cases cover splitting a frame into several dispatches, sharing its rows between two
 * devices, and the light cache factor, which needs no scene.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/scene/scene.h"
#include "scene_fixture.h"

namespace {

using kldx::DispatchConstants;
using kldx::DispatchDesc;

// Adds a recorded journal to the scene fixture. The base SetUp has to run first because it
// provides the device the recording is switched on for.
class SceneDispatch : public kldx_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    gpu::testing::recordJournal(d3dDevice.get(), true);
  }

  // The journal's ray dispatches since the last call, e.g.
  // "DispatchRays('sp_raygen_clearCounters', 1, 1, 1)".
  std::vector<std::string> dispatches(const char* prefix = "DispatchRays(", const char* orPrefix = nullptr) {
    for (auto& d : devices) d->directWrapper->waitIdle();
    std::vector<std::string> out;
    for (const std::string& line : gpu::testing::journal(d3dDevice.get())) {
      if (line.rfind(prefix, 0) == 0 || (orPrefix && line.rfind(orPrefix, 0) == 0)) out.push_back(line);
    }
    gpu::testing::clearJournal(d3dDevice.get());
    return out;
  }

  // Copies the device's control data back from the GPU. Tests then read it with at(), whose
  // argument is a byte offset, so neighbouring words are 4 apart.
  DispatchConstants controlData(size_t device) {
    const std::vector<uint8_t> bytes =
        readBack(this->device(device), scene->deviceResources[device].controlDataGpu.get(), DispatchConstants::kSize);
    DispatchConstants c;
    std::memcpy(c.words.data(), bytes.data(), DispatchConstants::kSize);
    return c;
  }

  static DispatchDesc frame(int32_t width, int32_t height, std::vector<int32_t> on = {0}) {
    DispatchDesc d;
    d.width = width;
    d.height = height;
    d.devices = std::move(on);
    return d;
  }
};

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string rays(const char* name, int width, int height) {
  return "DispatchRays('" + std::string(name) + "', " + std::to_string(width) + ", " + std::to_string(height) + ", 1)";
}

// Barrier lines are collected along with the dispatches to check their order. The counters are
// cleared before each of the two passes, and a barrier on them follows each step that the next one
// must wait for. The final pass is one thread wide because 8 * 4 = 32 pixels fit in a single run
// of 64.
TEST_F(SceneDispatch, WithTheOverlayFlagThePathTracingPassFirstUpdatesTheOverlay) {
  kldx::Scene& s = makeReadyScene(8, 4);
  dispatches();
  s.overlayUpdate = true;
  s.rayDispatch.dispatchRays(frame(8, 4), kldx::kRayGenPathTracing, false, {});
  const std::string counters = "UAVBarrier('" + gpu::testing::debugName(device(0).deviceCounters.resource.get()) + "')";
  EXPECT_EQ(dispatches("DispatchRays(", "UAVBarrier("),
            (std::vector<std::string>{rays("sp_raygen_clearCounters", 1, 1), counters,
                                      rays("sp_raygen_stages_updateOverlay", 64, 1), counters,
                                      rays("sp_raygen_clearCounters", 1, 1), counters,
                                      rays("sp_raygen_stages_pathTracing", 1, 1)}));
}

TEST_F(SceneDispatch, TheOverlayPassWithoutItsFlagOrABrokenSceneRecordsNothing) {
  kldx::Scene& s = makeReadyScene(8, 4);
  dispatches("");
  // An unchanged fence value shows that nothing was submitted at all, which an empty journal alone
  // would not tell apart from an empty command list.
  const uint64_t fence = device(0).directWrapper->lastFenceValue();
  s.rayDispatch.dispatchRays(frame(8, 4), kldx::kRayGenUpdateOverlay, true, {});
  EXPECT_EQ(dispatches(""), std::vector<std::string>{});
  EXPECT_EQ(device(0).directWrapper->lastFenceValue(), fence);

  s.sceneState = kldx::Scene::kBroken;
  s.rayDispatch.dispatchFrame(frame(8, 4), {}, kldx::kRayGenPathTracing);
  EXPECT_EQ(dispatches(""), std::vector<std::string>{});
  EXPECT_FALSE(s.rayDispatch.bindRayTracingState(0));
}

// Some passes take their size from the description and others use a fixed or derived width. The
// distance pass does both: 3 x 2 is used as given, while 0 x 0 becomes 64 x 1 with the counters
// cleared first. For path tracing, 40 * 32 = 1280 pixels need 20 threads, and 64 * 65 = 4160 would
// need 65 but is held at 64.
TEST_F(SceneDispatch, PassesAreSizedByTheirExport) {
  kldx::Scene& s = makeReadyScene(8, 4);
  dispatches();
  const struct {
    int32_t index;
    DispatchDesc desc;
    std::vector<std::string> expected;
  } cases[] = {
      {kldx::kRayGenFindDist, frame(0, 0),
       {rays("sp_raygen_clearCounters", 1, 1), rays("rayGenFindDist", 64, 1)}},
      {kldx::kRayGenFindDist, frame(3, 2), {rays("rayGenFindDist", 3, 2)}},
      {kldx::kRayGenBakeTexture, frame(16, 16),
       {rays("sp_raygen_clearCounters", 1, 1), rays("sp_raygen_bakeTexture", 64, 1)}},
      {kldx::kRayGenDisplaceMesh, frame(1, 100), {rays("sp_raygen_displaceMesh", 64, 1)}},
      {kldx::kRayGenDisplaceMeshPrepass, frame(1, 10), {rays("sp_raygen_displaceMesh_prepass", 10, 1)}},
      {kldx::kRayGenDebugClearOutput, frame(8, 4), {rays("debugClearOutputBuffer", 8, 4)}},
      // Path tracing: a thread for each run of 64 pixels, at most the
      // device's persistent threads.
      {kldx::kRayGenPathTracing, frame(8, 4), {rays("sp_raygen_stages_pathTracing", 1, 1)}},
      {kldx::kRayGenPathTracing, frame(40, 32), {rays("sp_raygen_stages_pathTracing", 20, 1)}},
      {kldx::kRayGenPathTracing, frame(64, 65), {rays("sp_raygen_stages_pathTracing", 64, 1)}},
  };
  for (const auto& c : cases) {
    s.rayDispatch.dispatchRays(c.desc, c.index, false, {});
    EXPECT_EQ(dispatches(), c.expected) << c.index;
  }
}

// A frame writes one query at its start and one at its end. With parity 1 these are queries 2 and
// 3, so the pair 0 and 1 is left untouched by this frame.
TEST_F(SceneDispatch, TimestampsBracketTheFrameAndResolveIntoTheParitysHalf) {
  kldx::Scene& s = makeReadyScene(8, 4);
  s.frameParity = 1;
  dispatches("");
  s.rayDispatch.dispatchFrame(frame(8, 4), {}, kldx::kRayGenPathTracing);
  EXPECT_EQ(dispatches("EndQuery"), (std::vector<std::string>{"EndQuery(2)", "EndQuery(3)"}));
}

// Device fields are given unusual values so that each can be recognised in the record. Turning
// wide shadow rays off clears the word at 16, which nonIntel had set, and lowers the ray count at
// 8 from 640 to 20, a thirty-second of the capacity.
TEST_F(SceneDispatch, FrameConstantsCarryTheDescriptionAndTheDevicesValues) {
  kldx::Scene& s = makeReadyScene(8, 4);
  device(0).shadowRayCapacity = 640;
  device(0).nonIntel = 1;
  DispatchDesc d = frame(8, 4);
  d.sampleIndex = 12;
  d.flag = 1;
  d.kind = 3;
  s.rayDispatch.dispatchFrame(d, {}, kldx::kRayGenDebugClearOutput);
  DispatchConstants c = controlData(0);
  EXPECT_EQ(c.at(0), 12u);
  EXPECT_EQ(c.at(4), 1u);
  EXPECT_EQ(c.at(8), 640u);  // wide shadow rays: the whole capacity
  EXPECT_EQ(c.at(12), 96u);
  EXPECT_EQ(c.at(16), 1u);
  EXPECT_EQ(c.at(20), 0u);
  EXPECT_EQ(c.at(32), 4u);
  EXPECT_EQ(c.at(36), 8u);
  EXPECT_EQ(c.at(128), 3u);

  d.disableWideShadowRays = 1;
  s.rayDispatch.dispatchFrame(d, {}, kldx::kRayGenDebugClearOutput);
  c = controlData(0);
  EXPECT_EQ(c.at(16), 0u);
  EXPECT_EQ(c.at(8), 20u);
}

// The number of dispatches depends on the mode and, in mode 1, on the frame rate: 10 frames per
// second gives seven and 65 gives one. The pieces are equally wide in threads and differ in the
// constants they read.
TEST_F(SceneDispatch, DispatchSplittingCutsThePathTracingPass) {
  kldx::Scene& s = makeReadyScene(8, 4);
  const struct {
    int mode;
    double fps;
    int32_t count;
  } cases[] = {{2, 30.0, 16}, {1, 10.0, 7}, {1, 65.0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    s.dispatchSplitting = c.mode;
    s.framesPerSecond = c.fps;
    dispatches();
    s.rayDispatch.dispatchFrame(frame(1920, 1080), {}, kldx::kRayGenPathTracing);
    const std::vector<std::string> done = dispatches();
    EXPECT_EQ(done, std::vector<std::string>(static_cast<size_t>(c.count), rays("sp_raygen_stages_pathTracing", 64, 1)));

    const kldx::DispatchSplit split = s.rayDispatch.computeDispatchSplit(0, 1920, 1080);
    ASSERT_EQ(split.count, c.count);
    std::vector<DispatchConstants> records(static_cast<size_t>(c.count));
    kldx::readBuffer(records.data(), s.deviceResources[0].controlDataCpuSplit, records.size() * DispatchConstants::kSize);
    for (size_t i = 0; i < records.size(); ++i) {
      // Word 40 holds the pixel index at which a piece ends. The 2,073,600 pixels do not divide
      // evenly by 7, so the last end is clamped to the pixel count.
      const int64_t end = std::min<int64_t>(static_cast<int64_t>(i + 1) * split.perDispatch, 1920 * 1080);
      EXPECT_EQ(records[i].at(40), static_cast<uint32_t>(end)) << i;
    }
  }
}

class SceneDispatchTwoDevices : public SceneDispatch {
 protected:
  int nodeCount() const override { return 2; }
};

// Rows are dealt out in bands of 16 + 8 = 24. Four full bands cover 96 of the 100 rows, giving 64
// and 32, and the remaining 4 fall into the first device's part of the next band, hence 68 and 32.
// Word 24 is where a device's part starts within a band.
TEST_F(SceneDispatchTwoDevices, RowsAreInterleavedByWeight) {
  kldx::Scene& s = makeReadyScene(8, 100);
  const uint32_t weights[] = {16, 8};
  dispatches();
  s.rayDispatch.dispatchFrame(frame(8, 100, {0, 1}), weights, kldx::kRayGenDebugClearOutput);
  // The two queues run side by side: the journal's order between them is free.
  EXPECT_EQ(sorted(dispatches()), sorted({rays("debugClearOutputBuffer", 8, 68), rays("debugClearOutputBuffer", 8, 32)}));
  const struct {
    uint32_t first, weight, renderRows, outputRows;
  } expected[] = {{0, 16, 68, 136}, {16, 8, 32, 64}};
  for (size_t d = 0; d < 2; ++d) {
    SCOPED_TRACE(d);
    const DispatchConstants c = controlData(d);
    EXPECT_EQ(c.at(20), 24u);
    EXPECT_EQ(c.at(24), expected[d].first);
    EXPECT_EQ(c.at(28), expected[d].weight);
    EXPECT_EQ(c.at(32), expected[d].renderRows);
    EXPECT_EQ(c.at(36), expected[d].outputRows);
  }
}

// An empty weight list stands for equal shares, so 10 rows become 5 and 5. The two lines are
// identical, which is why no sorting is needed here.
TEST_F(SceneDispatchTwoDevices, WithoutWeightsTheDevicesShareEvenly) {
  kldx::Scene& s = makeReadyScene(8, 10);
  dispatches();
  s.rayDispatch.dispatchFrame(frame(16, 10, {0, 1}), {}, kldx::kRayGenDebugClearOutput);
  EXPECT_EQ(dispatches(), (std::vector<std::string>{rays("debugClearOutputBuffer", 16, 5),
                                                    rays("debugClearOutputBuffer", 16, 5)}));
}

// The expected factors fit 30 / (height * spacing), rounded to two decimals: 30 / (1080 * 0.02) =
// 1.389 gives 1.39. Without final quality the value doubles before rounding, 2.778 to 2.78.
TEST(LightCacheFactor, FollowsResolutionSpacingAndQuality) {
  const struct {
    uint32_t width, height;
    bool finalQuality;
    float spacing, factor;
  } cases[] = {
      {1920, 1080, true, 0.02f, 1.39f},  {1920, 1080, false, 0.02f, 2.78f}, {1280, 720, true, 0.05f, 0.83f},
      {3840, 2160, true, 1.0f, 0.07f},   // spacing clamped to 0.2
      {7680, 4320, true, 0.2f, 0.05f},   // never below 0.05
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(kldx::computeLightCacheFactor(c.width, c.height, c.finalQuality, c.spacing), c.factor)
        << c.width << " " << c.spacing;
  }
}

}  // namespace
