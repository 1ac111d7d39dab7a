// Vegetation of a converted scene swaying in the wind: a node kept for wind
// animation is dispatched on every device's wind pass with the renderer
// options' wind, refitted and marked moving for the frame; a scene without
// such a node, or whose node is not built yet, records nothing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <memory>
#include <string>
#include <vector>

#include "gpu/testing.h"
#include "kldx/accel/blas_geometry.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/geometry_buffer_set.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/options/renderer_options.h"
#include "scene_removal_fixture.h"

namespace kldx_test {
namespace {

// A cube kept for wind animation ("tirsel_fast_morph_mesh=2") beside a
// static one.
const std::string kWindScene = cubeMeshText("leaves", 0) + ", " + cubeMeshText("rock", 0) + R"(,
  {"type": "Node", "name": "tree", "params": {"geometry": {"plugin": "leaves"},
    "user_attributes": "tirsel_fast_morph_mesh=2",
    "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}},
  {"type": "Node", "name": "stone", "params": {"geometry": {"plugin": "rock"},
    "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0]}}})";

class SceneWindTest : public ConvertedCubesTest {
 protected:
  void SetUp() override {
    ConvertedCubesTest::SetUp();
    kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(registry);
    options = std::make_unique<kldx::RendererOptions>(registry);
    scene->rendererOptions = &options->properties();
    for (auto& d : devices) d->passes.wind.init(d->directWrapper.get(), nullptr, nullptr, 0, "");
  }
  void TearDown() override {
    if (scene) scene->rendererOptions = nullptr;
    ConvertedCubesTest::TearDown();
    options.reset();
  }

  void loadWindScene() {
    ASSERT_FALSE(open(writeScene("wind.klscene", kWindScene)));
    ASSERT_TRUE(buildLoadedStructures(context->geometries, top()));
    asset = scene->loadedAssets.at((folder / "wind.klscene").string()).get();
  }

  void setOption(const char* name, float value) {
    kldx::Variant number;
    number.setFloat(value);
    options->properties().find(name)->setValue(number);
  }

  // The wind dispatches each device recorded.
  std::vector<std::vector<std::string>> windDispatches() {
    std::vector<std::vector<std::string>> out;
    for (auto& d : devices) {
      d->directWrapper->waitIdle();
      std::vector<std::string>& lines = out.emplace_back();
      for (const std::string& line : gpu::testing::journal(d->device.get())) {
        if (line.rfind("Dispatch('Wind Animate Vertices'", 0) == 0) lines.push_back(line);
      }
    }
    return out;
  }

  // The positions of the first geometry of `structure` as device `d` holds
  // them in its merged vertex buffer.
  std::vector<std::array<float, 3>> positions(kldx::BLASWrapper& structure, size_t d) {
    const kldx::BLASGeometry& g = *structure.firstGeometry();
    const kldx::GeometryBufferSet& set = g.sets[kldx::SlotVertices];
    const auto floats = static_cast<size_t>(g.constants.floatsPerVertex);
    const kldx::GpuBufferRef& merged = structure.deviceData(d).merged[kldx::MergedVertices];
    EXPECT_TRUE(merged && set.packedOffset >= 0 && floats >= 3);
    if (!merged || set.packedOffset < 0 || floats < 3) return {};
    const auto offset = static_cast<size_t>(set.packedOffset);
    const std::vector<uint8_t> bytes = readBack(device(d), merged->resource.get(), offset + set.byteSize);
    std::vector<std::array<float, 3>> out(static_cast<size_t>(g.vertexCount));
    for (size_t v = 0; v < out.size(); ++v) std::memcpy(out[v].data(), bytes.data() + offset + 4 * floats * v, 12);
    return out;
  }

  std::unique_ptr<kldx::RendererOptions> options;
};

TEST_F(SceneWindTest, TheSwayingNodeIsDispatchedOnEveryDeviceRefittedAndMarkedMoving) {
  loadWindScene();
  kldx::BLASWrapper* leaves = cached("leaves");
  kldx::BLASWrapper* rock = cached("rock");
  ASSERT_TRUE(leaves && rock);
  ASSERT_EQ(leaves->updateMode(), 2);
  setOption("wind_angle", 0.5f);
  setOption("wind_magnitude_for_vegetation", 3.0f);
  scene->metresPerUnit = 0.02f;
  for (auto& d : devices) gpu::testing::recordJournal(d->device.get(), true);

  EXPECT_TRUE(scene->wind.animateWind(0, 0.25f));
  for (const std::vector<std::string>& dispatches : windDispatches()) {
    EXPECT_EQ(dispatches, (std::vector<std::string>{"Dispatch('Wind Animate Vertices', 1, 1, 1)"}));
  }
  for (auto& d : devices) {
    const kldx::WindAnimatePass& wind = d->passes.wind;
    EXPECT_FLOAT_EQ(wind.windVector[0], std::sin(0.5f));
    EXPECT_EQ(wind.windVector[1], 0.0f);
    EXPECT_FLOAT_EQ(wind.windVector[2], std::cos(0.5f));
    EXPECT_EQ(wind.windVector[3], 3.0f);
    EXPECT_EQ(wind.totalTime, 0.25f);
    EXPECT_EQ(wind.sceneValue, 0.02f);
    EXPECT_EQ(wind.setsSinceRewind(), 1);
  }
  EXPECT_TRUE(top().pendingBuilds().update);
  EXPECT_TRUE(scene->animatedThisFrame.contains(leaves));
  EXPECT_FALSE(scene->animatedThisFrame.contains(rock));

  // The new frame marks it moving; a frame without wind marks it still.
  uint8_t sceneChanged = 0, refitOnly = 0;
  const auto frame = [&] {
    scene->frameUpdate.updateFrame(sceneChanged, refitOnly, true);
    for (auto& d : devices) {
      d->directWrapper->execute();
      d->directWrapper->waitIdle();
    }
  };
  frame();
  EXPECT_EQ(leaves->firstGeometry()->constants.objectFlag, 1);
  EXPECT_EQ(rock->firstGeometry()->constants.objectFlag, 0);
  frame();
  EXPECT_EQ(leaves->firstGeometry()->constants.objectFlag, 0);
  EXPECT_TRUE(scene->animatedLastFrame.empty());
}

// The sway moves the swaying cube's top along the wind (+x for an angle of
// 90 degrees) and leaves its base where it stands; the other cube does not
// move; another time of the wind gives another sway, and the same time the
// same one, however it was reached.
TEST_F(SceneWindTest, TheWindBendsTheSwayingNodesTopAlongItsDirection) {
  loadWindScene();
  kldx::BLASWrapper* leaves = cached("leaves");
  kldx::BLASWrapper* rock = cached("rock");
  ASSERT_TRUE(leaves && rock);
  const std::vector<std::array<float, 3>> rest = positions(*leaves, 0);
  const std::vector<std::array<float, 3>> rockRest = positions(*rock, 0);
  ASSERT_FALSE(rest.empty());
  setOption("wind_angle", std::numbers::pi_v<float> / 2.0f);
  setOption("wind_magnitude_for_vegetation", 20.0f);

  const auto swayAt = [&](float seconds) {
    scene->wind.setWindTime(seconds);
    EXPECT_TRUE(scene->wind.animateWind(0, 0.0f));
    for (auto& d : devices) d->directWrapper->waitIdle();
    return positions(*leaves, 0);
  };
  const std::vector<std::array<float, 3>> early = swayAt(0.0f);
  ASSERT_EQ(early.size(), rest.size());
  float topShift = 0.0f;
  for (size_t v = 0; v < rest.size(); ++v) {
    SCOPED_TRACE(v);
    EXPECT_FLOAT_EQ(early[v][1], rest[v][1]);
    EXPECT_FLOAT_EQ(early[v][2], rest[v][2]);
    if (rest[v][2] < 0.0f) {
      EXPECT_FLOAT_EQ(early[v][0], rest[v][0]);  // the base
    } else {
      EXPECT_GT(early[v][0], rest[v][0] + 0.1f);  // the top, along +x
      // The whole top moves as one where the noise is the same.
      if (topShift == 0.0f) topShift = early[v][0] - rest[v][0];
      EXPECT_NEAR(early[v][0] - rest[v][0], topShift, 0.05f);
    }
  }
  EXPECT_EQ(positions(*rock, 0), rockRest);

  const std::vector<std::array<float, 3>> later = swayAt(1.0f);
  float moved = 0.0f;
  for (size_t v = 0; v < rest.size(); ++v) moved = std::max(moved, std::fabs(later[v][0] - early[v][0]));
  EXPECT_GT(moved, 0.01f);
  EXPECT_EQ(swayAt(0.0f), early);
  // On every device alike.
  for (size_t d = 1; d < devices.size(); ++d) EXPECT_EQ(positions(*leaves, d), early);
}

TEST_F(SceneWindTest, TheYUpFlagFollowsTheCamerasUpAxis) {
  loadWindScene();
  const struct {
    int32_t upAxis;
    uint8_t flag;
  } cases[] = {{1, 0}, {0, 1}, {2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upAxis);
    scene->renderCam->upAxisZ = c.upAxis;
    ASSERT_TRUE(scene->wind.animateWind(0, 0.0f));
    for (auto& d : devices) {
      EXPECT_EQ(d->passes.wind.sceneFlag, c.flag);
      // The frame's refit runs before the next frame's wind.
      d->directWrapper->execute();
      d->directWrapper->waitIdle();
    }
  }
}

TEST_F(SceneWindTest, WithoutABuiltSwayingNodeOrANoiseTextureNothingIsRecorded) {
  loadAndBuild();
  for (auto& d : devices) gpu::testing::recordJournal(d->device.get(), true);
  EXPECT_FALSE(scene->wind.animateWind(0, 0.5f));
  // Converted, not built yet.
  ASSERT_FALSE(open(writeScene("wind.klscene", kWindScene)));
  EXPECT_FALSE(scene->wind.animateWind(0, 0.5f));
  ASSERT_TRUE(buildLoadedStructures(context->geometries, top()));
  EXPECT_FALSE(scene->wind.animateWind(-1, 0.5f));
  for (const std::vector<std::string>& dispatches : windDispatches()) EXPECT_TRUE(dispatches.empty());
  for (auto& d : devices) EXPECT_EQ(d->passes.wind.totalTime, 0.0f);
  EXPECT_FALSE(top().pendingBuilds().update);
  EXPECT_TRUE(scene->animatedThisFrame.empty());
}

}  // namespace
}  // namespace kldx_test
