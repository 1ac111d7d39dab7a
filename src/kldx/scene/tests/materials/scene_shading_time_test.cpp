// A converted material whose texture follows the scene's animation time,
// traced in the scene's own frames: the hit's graph sees the time the
// scene last set.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "traced_scene_fixture.h"

namespace kldx_test {
namespace {

constexpr int32_t kTimeImageSize = 8;

// A 2 x 2 floor at z = 0 whose diffuse colour is the sampler's frame time
// as a grey.
const char* const kTimedFloor = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": [0, 0, 1]}}},
  {"type": "TexSampler", "name": "sampler", "params": {}},
  {"type": "BRDFDiffuse", "name": "timed_brdf", "params": {
    "color_tex": {"plugin": "sampler", "output": "frame_time"}, "color_tex_mult": 1}},
  {"type": "MtlSingleBRDF", "name": "timed", "params": {"brdf": {"plugin": "timed_brdf"}}},
  {"type": "GeomStaticMesh", "name": "quad", "params": {
    "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
  {"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "timed"}}})";

class SceneShadingTimeRender : public TracedSceneTest {
 protected:
  SceneShadingTimeRender() : TracedSceneTest(kTimeImageSize, kTimeImageSize) {}

  // A camera 4 units above the floor's centre, looking down; the graphs
  // kept by a manager of the devices.
  void remakeScene() override {
    useDeviceGraphs();
    makeTracedScene({KUtils::Matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 4}});
  }

  // The albedo's red at the image's centre after one frame at `time`.
  float centreAlbedoAt(double time) {
    scene->setAnimationTime(time, 255);
    traceFrame();
    const std::vector<TracedPixel> albedo = readTraced(kTracedAlbedo);
    return outputPixelFloats(albedo[tracedPixel(kTimeImageSize / 2, kTimeImageSize / 2)])[0];
  }
};

TEST_F(SceneShadingTimeRender, AMaterialsGraphIsEvaluatedAtTheScenesAnimationTime) {
  const KUtils::ErrorCode error = open(writeScene("shading_time.klscene", kTimedFloor));
  ASSERT_FALSE(error) << error.toString().ptr();
  ASSERT_TRUE(buildLoadedStructures(context->geometries, *scene->loadStructures));
  // The node stream as the batch's finish writes it.
  ASSERT_TRUE(hub.shadingGraphManager->updateGPUData());
  EXPECT_EQ(centreAlbedoAt(0.5), 0.5f);
  EXPECT_EQ(centreAlbedoAt(0.25), 0.25f);
  EXPECT_EQ(centreAlbedoAt(0.0), 0.0f);
}

}  // namespace
}  // namespace kldx_test
