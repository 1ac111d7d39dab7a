// A material whose diffuse colour is a bitmap texture, rendered by a hub and
// core made with the real neighbours: the sample scene's material reads an
// image file the test writes, and the traced floor takes the image's colour.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hub_fixture.h"
#include "kldx/shading/texture_main_input.h"
#include "kldx/wiring/default_services.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "png_test_files.h"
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

  // A `side` x `side` PNG of 8-bit RGBA texels, top row first.
  static std::string writePixels(const char* name, uint32_t side, const std::vector<uint8_t>& rgba) {
    std::filesystem::create_directories(folder());
    const std::filesystem::path path = folder() / name;
    writeSquarePng(path, side, rgba);
    return path.string();
  }

  // A 4 x 4 image of one colour.
  static std::string writeImage(const char* name, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 16; ++i) bytes.insert(bytes.end(), {r, g, b, 255});
    return writePixels(name, 4, bytes);
  }

  // A `side` x `side` checkerboard of `cell`-texel squares, dark and light.
  static std::string writeChecker(const char* name, uint32_t side, uint32_t cell) {
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < side; ++y) {
      for (uint32_t x = 0; x < side; ++x) {
        const uint8_t v = ((x / cell + y / cell) & 1) ? 235 : 20;
        bytes.insert(bytes.end(), {v, v, v, 255});
      }
    }
    return writePixels(name, side, bytes);
  }

  // A 16 x 16 floor whose UVs spread `image` over it once, UV (0, 0) at
  // its -x, -z corner, seen straight down from 2 units above with -z up the
  // frame: the view covers about an eighth of the texture's width around
  // its centre, so its pixels ask for its full resolution.
  static std::string closeFloorScene(const std::string& image) {
    const std::filesystem::path path = folder() / "close_floor.klscene";
    std::ofstream out(path);
    out << R"({"format": "klscene", "version": 1, "plugins": [)" << '\n'
        << R"({"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},)"
        << '\n'
        << R"({"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 2, 0]}, "fov": 0.9}},)"
        << '\n'
        << R"({"type": "LightDome", "name": "sky_dome", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1}},)"
        << '\n'
        << R"({"type": "BitmapBuffer", "name": "floor_file", "params": {"file": ")" << image << R"("}},)" << '\n'
        << R"({"type": "TexBitmap", "name": "floor_bitmap", "params": {"bitmap": {"plugin": "floor_file"}}},)" << '\n'
        << R"({"type": "BRDFDiffuse", "name": "floor_brdf", "params": {"color": {"color": [0.6, 0.6, 0.6]}, "color_tex": {"plugin": "floor_bitmap"}, "color_tex_mult": 1}},)"
        << '\n'
        << R"({"type": "MtlSingleBRDF", "name": "floor_mtl", "params": {"brdf": {"plugin": "floor_brdf"}}},)" << '\n'
        << R"({"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-8, 0, -8], [8, 0, -8], [8, 0, 8], [-8, 0, 8]]}, "faces": {"ints": [0, 2, 1, 0, 3, 2]},)"
        << R"( "map_channels": {"list": [{"list": [1, {"vectors": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]}, {"ints": [0, 2, 1, 0, 3, 2]}]}]}}},)"
        << '\n'
        << R"({"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "floor_mtl"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}})"
        << '\n'
        << "]}\n";
    return path.string();
  }

  // The first slot of the hub's texture manager whose level 0 is `width`
  // texels wide: its first resident level and last kept level; none when
  // there is no such slot.
  std::optional<std::pair<int32_t, int32_t>> residentLevels(uint32_t width) const {
    auto* textures = dynamic_cast<kldx::SceneTexturesAdapter*>(hub->data().textureManager.get());
    if (!textures) return std::nullopt;
    const kldx::TextureManager& manager = textures->manager();
    for (int32_t i = 0; i < static_cast<int32_t>(manager.getTextureCount()); ++i) {
      const auto levels = manager.withSlot(i, [&](const kldx::TextureManager::TextureSlot* slot) {
        return slot && slot->data.widths[0] == width
                   ? std::optional{std::pair{slot->data.residentFirstLevel, static_cast<int32_t>(slot->data.lastLevel)}}
                   : std::nullopt;
      });
      if (levels) return levels;
    }
    return std::nullopt;
  }

  // The spread of channel 0 over the image: its standard deviation.
  static double contrast(const std::vector<uint8_t>& image) {
    double sum = 0, squares = 0;
    const size_t pixels = image.size() / 4;
    for (size_t i = 0; i < pixels; ++i) {
      sum += image[i * 4];
      squares += static_cast<double>(image[i * 4]) * image[i * 4];
    }
    const double mean = sum / static_cast<double>(pixels);
    return std::sqrt(std::max(0.0, squares / static_cast<double>(pixels) - mean * mean));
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

// The GPU's mip feedback reaches the texture manager: the floor's pixels
// ask for the texture's full resolution, which replaces the coarse level
// (64 texels wide, where the fine squares average to grey) that a texture
// nothing asked for keeps.
TEST_F(TexturedMaterialCoreTest, AFloorSeenUpCloseBecomesResidentAtTheLevelItsPixelsAskFor) {
  const std::vector<uint8_t> image = render(closeFloorScene(writeChecker("fine_checker.png", 512, 4)));
  ASSERT_EQ(image.size(), size_t{kTexturedWidth} * kTexturedHeight * 4);
  const auto levels = residentLevels(512);
  ASSERT_TRUE(levels);
  EXPECT_EQ(levels->second, 3);
  EXPECT_EQ(levels->first, 0);
  // The squares are four texels, about four pixels, wide.
  EXPECT_GT(contrast(image), 40.0);
}

// UV (0, 0) is the file's bottom-left corner: a file of four coloured
// quarters lies on the floor with its bottom rows at small v.
TEST_F(TexturedMaterialCoreTest, TheFloorShowsItsFileTheRightWayUp) {
  constexpr uint32_t kSide = 64;
  // Top left, top right, bottom left, bottom right.
  const std::array<std::array<uint8_t, 3>, 4> quarters{
      {{230, 30, 30}, {30, 230, 30}, {30, 30, 230}, {230, 230, 230}}};
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      const auto& c = quarters[(y < kSide / 2 ? 0 : 2) + (x < kSide / 2 ? 0 : 1)];
      rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
    }
  }
  const std::vector<uint8_t> image = render(closeFloorScene(writePixels("quarters.png", kSide, rgba)));
  ASSERT_EQ(image.size(), size_t{kTexturedWidth} * kTexturedHeight * 4);
  // The frame's top rows see small v, the file's bottom: its top-left
  // quarter shows the file's bottom-left quarter.
  const std::array<size_t, 4> expected{2, 3, 0, 1};
  for (size_t q = 0; q < 4; ++q) {
    // The quarter's mean colour, away from the seams through the centre.
    std::array<double, 3> mean{};
    int count = 0;
    const int x0 = q % 2 ? kTexturedWidth / 2 + 8 : 0, y0 = q / 2 ? kTexturedHeight / 2 + 8 : 0;
    for (int y = y0; y < y0 + kTexturedHeight / 2 - 8; ++y) {
      for (int x = x0; x < x0 + kTexturedWidth / 2 - 8; ++x, ++count) {
        for (size_t c = 0; c < 3; ++c) mean[c] += image[(size_t(y) * kTexturedWidth + size_t(x)) * 4 + c];
      }
    }
    for (double& m : mean) m /= count;
    // Each channel is bright where the quarter's colour is and dark where not.
    const std::array<uint8_t, 3>& want = quarters[expected[q]];
    const double bright = *std::max_element(mean.begin(), mean.end());
    for (size_t c = 0; c < 3; ++c) {
      EXPECT_EQ(mean[c] > bright * 0.6, want[c] > 128)
          << "frame quarter " << q << " channel " << c << ": " << mean[0] << ", " << mean[1] << ", " << mean[2];
    }
  }
}

// A texture asked for after the scene loaded is waited for by the next
// frame, which puts it on the device.
TEST_F(TexturedMaterialCoreTest, ATextureQueuedMidSessionIsLoadedAndResidentAfterTheNextFrame) {
  ASSERT_FALSE(render(texturedSample(writeImage("grey.png", 128, 128, 128), false)).empty());
  auto* textures = dynamic_cast<kldx::SceneTexturesAdapter*>(hub->data().textureManager.get());
  ASSERT_TRUE(textures);
  const std::string later = writeChecker("later.png", 1024, 8);
  const kldx::TextureHandle handle = textures->manager().addTextureFromFile(later.c_str(), nullptr, {}, nullptr);
  ASSERT_FALSE(handle.empty());
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  const auto levels = residentLevels(1024);
  handle.release();
  ASSERT_TRUE(levels);
  EXPECT_GE(levels->first, 0);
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
