// Vegetation of a converted scene swaying in the wind: a node kept for wind
// animation is dispatched on every device's wind pass with the renderer
// options' wind, refitted and marked moving for the frame; a scene without
// such a node, or whose node is not built yet, records nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gpu/testing.h"
#include "kldx/accel/blas_geometry.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/objects/camera.h"
#include "kldx/post/renderer_options.h"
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

// Adds renderer options and an initialised wind pass on every device to the converted cube scenes.
class SceneWindTest : public ConvertedCubesTest {
 protected:
  void SetUp() override {
    ConvertedCubesTest::SetUp();
    // The options are built from the registry, so their property descriptions have to be in it
    // first.
    kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(registry);
    options = std::make_unique<kldx::RendererOptions>(registry);
    // The scene borrows this pointer while the fixture owns the options.
    scene->rendererOptions = &options->properties();
    for (auto& d : devices) d->passes.wind.init(d->directWrapper.get(), nullptr, nullptr, 0, "");
  }
  void TearDown() override {
    // The borrowed pointer is cleared first, and the options are destroyed after the base
    // tear-down, so the scene cannot reach freed properties.
    if (scene) scene->rendererOptions = nullptr;
    ConvertedCubesTest::TearDown();
    options.reset();
  }

  void loadWindScene() {
    // open yields a false value on success. Opening only converts the scene, and the nodes cannot
    // sway until their structures are built in the next step.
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
      // The device is idle before its journal is read.
      d->directWrapper->waitIdle();
      std::vector<std::string>& lines = out.emplace_back();
      for (const std::string& line : gpu::testing::journal(d->device.get())) {
        // rfind with start position 0 can match at the beginning of the line alone, which makes
        // this a prefix test.
        if (line.rfind("Dispatch('Wind Animate Vertices'", 0) == 0) lines.push_back(line);
      }
    }
    return out;
  }

  std::unique_ptr<kldx::RendererOptions> options;
};

TEST_F(SceneWindTest, TheSwayingNodeIsDispatchedOnEveryDeviceRefittedAndMarkedMoving) {
  loadWindScene();
  kldx::BLASWrapper* leaves = cached("leaves");
  kldx::BLASWrapper* rock = cached("rock");
  ASSERT_TRUE(leaves && rock);
  // Mode 2 matches the number in the node's user attribute.
  ASSERT_EQ(leaves->updateMode(), 2);
  // Angle 0.5 and magnitude 3 give the vector (sin 0.5, 0, cos 0.5, 3), about (0.479, 0, 0.878,
  // 3).
  setOption("wind_angle", 0.5f);
  setOption("wind_magnitude_for_vegetation", 3.0f);
  scene->metresPerUnit = 0.02f;
  // Recording has to be on before animateWind, or its dispatches would be missing from the
  // journals.
  for (auto& d : devices) gpu::testing::recordJournal(d->device.get(), true);

  EXPECT_TRUE(scene->animateWind(0, 0.25f));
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
  // animateWind merely requests the refit and lists the structure. The update itself is left to
  // updateFrame.
  EXPECT_TRUE(top().pendingBuilds().update);
  EXPECT_TRUE(scene->animatedThisFrame.contains(leaves));
  EXPECT_FALSE(scene->animatedThisFrame.contains(rock));

  // The new frame marks it moving; a frame without wind marks it still.
  uint8_t sceneChanged = 0, refitOnly = 0;
  // Runs one frame and waits for each device, so that the next frame starts with idle command
  // lists.
  const auto frame = [&] {
    scene->updateFrame(sceneChanged, refitOnly, true);
    for (auto& d : devices) {
      d->directWrapper->execute();
      d->directWrapper->waitIdle();
    }
  };
  frame();
  EXPECT_EQ(leaves->firstGeometry()->constants.objectFlag, 1);
  EXPECT_EQ(rock->firstGeometry()->constants.objectFlag, 0);
  // No animateWind call came before this second frame, so the leaves count as still again and the
  // list of the last frame runs empty.
  frame();
  EXPECT_EQ(leaves->firstGeometry()->constants.objectFlag, 0);
  EXPECT_TRUE(scene->animatedLastFrame.empty());
}

TEST_F(SceneWindTest, TheYUpFlagFollowsTheCamerasUpAxis) {
  loadWindScene();
  // Axis 1 gives flag 0, and the axes 0 and 2 both give 1.
  const struct {
    int32_t upAxis;
    uint8_t flag;
  } cases[] = {{1, 0}, {0, 1}, {2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upAxis);
    scene->renderCam->upAxisZ = c.upAxis;
    // A time of 0 still counts as animation and has to return true.
    ASSERT_TRUE(scene->animateWind(0, 0.0f));
    for (auto& d : devices) {
      EXPECT_EQ(d->passes.wind.sceneFlag, c.flag);
      // The frame's refit runs before the next frame's wind.
      d->directWrapper->execute();
      d->directWrapper->waitIdle();
    }
  }
}

TEST_F(SceneWindTest, WithoutABuiltSwayingNodeOrANoiseTextureNothingIsRecorded) {
  // This first scene has no node kept for wind, so animateWind has nothing to move.
  loadAndBuild();
  for (auto& d : devices) gpu::testing::recordJournal(d->device.get(), true);
  EXPECT_FALSE(scene->animateWind(0, 0.5f));
  // Converted, not built yet.
  ASSERT_FALSE(open(writeScene("wind.klscene", kWindScene)));
  EXPECT_FALSE(scene->animateWind(0, 0.5f));
  ASSERT_TRUE(buildLoadedStructures(context->geometries, top()));
  // The structure is built by now, so the texture index -1 is the one thing left that stops the
  // wind.
  EXPECT_FALSE(scene->animateWind(-1, 0.5f));
  for (const std::vector<std::string>& dispatches : windDispatches()) EXPECT_TRUE(dispatches.empty());
  // The refused calls passed 0.5, so a total time of 0 shows that they returned before setting up
  // the pass.
  for (auto& d : devices) EXPECT_EQ(d->passes.wind.totalTime, 0.0f);
  EXPECT_FALSE(top().pendingBuilds().update);
  EXPECT_TRUE(scene->animatedThisFrame.empty());
}

}  // namespace
}  // namespace kldx_test
