// A material whose diffuse colour is a bitmap texture, rendered by a hub and
// core made with the real neighbours: the sample scene's material reads an
// image file the test writes, and the traced floor takes the image's colour.
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "hub_fixture.h"
#include "kldx/convert/texture_main_input.h"
#include "kldx/hub/default_services.h"
#include "kldx/hub/tirsel_core.h"
#include "kldx/scene/scene_textures_adapter.h"
#include "kutils/imgfiles/png_jpeg.h"
#include "props/kldx_property.h"
#include "test_paths.h"

namespace kldx_test {
namespace {

constexpr int32_t kTexturedWidth = 64, kTexturedHeight = 48, kTexturedFrames = 4;

class TexturedMaterialCoreTest : public HubTest {
 protected:
  void TearDown() override {
    core.reset();
    HubTest::TearDown();
    std::filesystem::remove_all(folder());
  }

  static std::filesystem::path folder() {
    return std::filesystem::canonical("/proc/self/exe").parent_path() / "textured_material_core";
  }

  // A 4 x 4 image of one colour.
  static std::string writeImage(const char* name, uint8_t r, uint8_t g, uint8_t b) {
    std::filesystem::create_directories(folder());
    const std::filesystem::path path = folder() / name;
    IMGINFO info;
    info.width = 4;
    info.height = 4;
    info.channels = 4;
    info.bitsPerPixel = 32;
    info.bytesPerPixel = 4;
    info.bgrOrder = 0;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 16; ++i) bytes.insert(bytes.end(), {r, g, b, 255});
    EXPECT_FALSE(SavePNGFile(path.c_str(), &info, bytes.data())) << path;
    return path.string();
  }

  // The sample with its one material's diffuse colour read from `image`,
  // straight or mixed half and half with blue.
  static std::string texturedSample(const std::string& image, bool mixed) {
    const std::filesystem::path path =
        folder() / ("sample_" + std::filesystem::path(image).stem().string() + (mixed ? "_mixed" : "") + ".klscene");
    std::ifstream in(SAMPLE_SCENE);
    std::ofstream out(path);
    const std::string material = R"({"type": "BRDFDiffuse", "name": "grey_brdf")";
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(material, 0) != 0) {
        out << line << '\n';
        continue;
      }
      out << R"({"type": "BitmapBuffer", "name": "floor_file", "params": {"file": ")" << image << R"("}},)" << '\n';
      out << R"({"type": "TexBitmap", "name": "floor_bitmap", "params": {"bitmap": {"plugin": "floor_file"}}},)"
          << '\n';
      if (mixed) {
        out << R"({"type": "TexMix", "name": "floor_mix", "params": {"color1": {"plugin": "floor_bitmap"},)"
            << R"( "color2": {"acolor": [0, 0, 0.9, 1]}, "mix_amount": 0.5}},)" << '\n';
      }
      out << material << R"(, "params": {"color": {"color": [0.6, 0.6, 0.6]}, "color_tex": {"plugin": ")"
          << (mixed ? "floor_mix" : "floor_bitmap") << R"("}, "color_tex_mult": 1}},)" << '\n';
    }
    return path.string();
  }

  // The final image after kTexturedFrames frames of `scene`.
  std::vector<uint8_t> render(const std::string& scene) {
    makeDevices({adapter(0x10DE, L"Software GPU")});
    makeHub(kldx::defaultHubServices());
    std::unique_ptr<kldx::CoreRendering> made = hub->createCore(kTexturedWidth, kTexturedHeight, true);
    core.reset(dynamic_cast<kldx::TirselCore*>(made.release()));
    if (!core) return {};
    kldx::OutputSettings settings;
    settings.width = settings.renderWidth = kTexturedWidth;
    settings.height = settings.renderHeight = kTexturedHeight;
    settings.denoiserMode = 1;
    EXPECT_TRUE(core->applyOutputSettings(settings));
    EXPECT_TRUE(core->loadScene(scene.c_str(), -1, {}));
    // The loaded textures reach the device through the frame driver's own
    // residency step.
    auto* textures = dynamic_cast<kldx::SceneTexturesAdapter*>(hub->data().textureManager.get());
    EXPECT_TRUE(textures);
    const uint64_t loaded = textures ? textures->manager().generation() : 0;
    for (int i = 0; i < kTexturedFrames; ++i) {
      EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
    }
    if (textures) {
      EXPECT_GT(textures->manager().generation(), loaded);
      kldx::TextureResidencyResult residency;
      // Nothing is left for a pass of the caller's.
      EXPECT_FALSE(textures->manager().updateResidency(residency, false, {true, true, false}));
      EXPECT_FALSE(residency.gpuTexturesChanged);
    }
    std::vector<uint8_t> image(size_t{kTexturedWidth} * kTexturedHeight * 4);
    EXPECT_TRUE(core->readFinalImage(image, false, false));
    return image;
  }

  // Mean of channel `c` over the open floor in front of the objects.
  static double floorMean(const std::vector<uint8_t>& image, int c) {
    double sum = 0;
    int count = 0;
    for (int y = 36; y < kTexturedHeight; ++y) {
      for (int x = 16; x < 48; ++x, ++count) sum += image[(size_t(y) * kTexturedWidth + size_t(x)) * 4 + size_t(c)];
    }
    return sum / count;
  }

  std::unique_ptr<kldx::TirselCore> core;
};

TEST_F(TexturedMaterialCoreTest, TheTracedFloorTakesTheColourOfItsTextureNetwork) {
  const std::string image = writeImage("red.png", 230, 30, 30);
  const std::vector<uint8_t> red = render(texturedSample(image, false));
  ASSERT_EQ(red.size(), size_t{kTexturedWidth} * kTexturedHeight * 4);
  core.reset();
  HubTest::TearDown();
  // The grey sample lights its floor evenly in red and blue: the bitmap
  // turns it red.
  EXPECT_GT(floorMean(red, 0), floorMean(red, 2) + 30.0);

  // Mixed with blue, which only the material's shading graph computes (a
  // texture slot holds the bitmap alone).
  const std::vector<uint8_t> mixed = render(texturedSample(image, true));
  ASSERT_EQ(mixed.size(), red.size());
  EXPECT_GT(floorMean(mixed, 2), floorMean(red, 2) + 30.0);
  EXPECT_LT(floorMean(mixed, 0), floorMean(red, 0) - 15.0);
}

// The program's hub fills the texture main-input table before it converts
// anything.
TEST(DefaultHubServices, FillTheTextureMainInputTable) {
  const kldx::HubServices services = kldx::defaultHubServices();
  ASSERT_TRUE(services.initTextureMainInputTable);
  services.initTextureMainInputTable();
  const kldx::TextureMainInput checker = kldx::findTextureMainInput("TexChecker");
  ASSERT_NE(checker.secondInput, nullptr);
  EXPECT_STREQ(checker.mainInput, "white_color");
  EXPECT_STREQ(checker.secondInput, "black_color");
}

}  // namespace
}  // namespace kldx_test
