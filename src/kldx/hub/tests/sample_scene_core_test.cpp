// A hub and core made with the real neighbours render the bundled sample
// scene: the GPU scene converts the file through the parse entry and the
// converters, builds its structures and traces frames on the software GPU,
// and the post-processing chain finishes them.
#include <filesystem>
#include <set>

#include "gpu/presentation.h"
#include "hub_fixture.h"
#include "kldx/hub/default_services.h"
#include "kldx/hub/tirsel_core.h"
#include "kldx/lights/light_ex.h"
#include "kldx/scene/scene_light_set.h"
#include "kldx/scene/scene_rendering.h"
#include "test_paths.h"

namespace kldx_test {
namespace {

constexpr int32_t kWidth = 64, kHeight = 48, kFrames = 4;

class SampleSceneCoreTest : public HubTest {
 protected:
  void TearDown() override {
    core.reset();
    HubTest::TearDown();
  }

  // A hub and a core of kWidth × kHeight made as the program makes them, on
  // one software adapter.
  void makeCore() {
    makeDevices({adapter(0x10DE, L"Software GPU")});
    makeHub(kldx::defaultHubServices());
    std::unique_ptr<kldx::CoreRendering> made = hub->createCore(kWidth, kHeight, true);
    core.reset(dynamic_cast<kldx::TirselCore*>(made.release()));
    ASSERT_TRUE(core);
    kldx::OutputSettings settings;
    settings.width = settings.renderWidth = kWidth;
    settings.height = settings.renderHeight = kHeight;
    settings.denoiserMode = 1;
    ASSERT_TRUE(core->applyOutputSettings(settings));
  }

  // The final image after kFrames frames of the sample scene on a fresh
  // hub and core.
  std::vector<uint8_t> renderSample() {
    makeCore();
    if (!core) return {};
    EXPECT_TRUE(core->loadScene(SAMPLE_SCENE, -1, {}));
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
    std::vector<uint8_t> image(size_t{kWidth} * kHeight * 4);
    EXPECT_TRUE(core->readFinalImage(image, false, false));
    return image;
  }

  kldx::Scene& scene() { return dynamic_cast<kldx::SceneRenderingAdapter&>(*core->scene).scene(); }

  static uint32_t pixel(const std::vector<uint8_t>& image, int32_t x, int32_t y) {
    const size_t p = (size_t(y) * kWidth + size_t(x)) * 4;
    return uint32_t{image[p]} | uint32_t{image[p + 1]} << 8 | uint32_t{image[p + 2]} << 16;
  }

  std::unique_ptr<kldx::TirselCore> core;
};

TEST_F(SampleSceneCoreTest, SampleSceneRendersItsObjectsTheSameOnEveryRun) {
  const std::vector<uint8_t> image = renderSample();
  ASSERT_EQ(image.size(), size_t{kWidth} * kHeight * 4);
  std::set<uint32_t> colours;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) colours.insert(pixel(image, x, y));
  }
  EXPECT_GT(colours.size(), 8u);
  // The camera looks at the objects: the centre is not the sky of a corner.
  EXPECT_NE(pixel(image, kWidth / 2, kHeight / 2), pixel(image, 0, 0));

  gpu::PresentedImage png;
  png.width = kWidth;
  png.height = kHeight;
  png.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  png.rgba = image;
  const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path();
  EXPECT_EQ(gpu::savePng(png, (folder / "sample_scene.png").string()), "");
  TearDown();

  EXPECT_EQ(renderSample(), image);
}

TEST_F(SampleSceneCoreTest, TheSampleLoadsItsRectangleLightIntoTheSceneLightList) {
  renderSample();
  kldx::SceneLightSet* lights = scene().ownLights();
  ASSERT_TRUE(lights);
  ASSERT_EQ(lights->lights().size(), 1u);
  const kldx::LightEx* key = lights->table().lightAt(lights->lights()[0]);
  EXPECT_EQ(std::string(key->name.ptr()), "key_light");
  EXPECT_EQ(key->type->value().asInt(), kldx::LightRectangle);
  EXPECT_GE(key->instanceIndex, 0);
  EXPECT_EQ(lights->counts().gpuLights, 1);
  EXPECT_EQ(scene().geometryStats.lights, 1);
  EXPECT_EQ(scene().lights->buffers(0).lights.count, 1);
}

}  // namespace
}  // namespace kldx_test
