// Environment and background images on a hub and core made with the real
// neighbours: an image file the test writes becomes the sky the traced
// frame shows, with its importance map; a file that is missing is reported
// in its option and the frames go on without it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "floor_scene.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "png_test_files.h"
#include "program_core_fixture.h"
#include "props/kldx_property.h"

namespace kldx_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kSkyWidth = 32, kSkyHeight = 24, kSkyFrames = 3;
// Words of the render constants.
constexpr size_t kSkyTextureWord = 51;
constexpr size_t kSkyImportanceWord = 53;
constexpr size_t kBackgroundImageWord = 66;

class EnvironmentImageCoreTest : public ProgramCoreTest {
 protected:
  void SetUp() override {
    ProgramCoreTest::SetUp();
    fs::create_directories(folder());
  }
  void TearDown() override {
    ProgramCoreTest::TearDown();
    fs::remove_all(folder());
  }

  static fs::path folder() { return fs::canonical("/proc/self/exe").parent_path() / "environment_image_core"; }

  // An 8 x 8 image of `rgb`, its blue one step up in every other texel so
  // that it keeps its size (an image of one colour becomes one texel).
  static std::string writeImage(const char* name, std::array<uint8_t, 3> rgb) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 64; ++i) rgba.insert(rgba.end(), {rgb[0], rgb[1], uint8_t(rgb[2] + i % 2), 255});
    writeSquarePng(folder() / name, 8, rgba);
    return (folder() / name).string();
  }

  // A floor seen from one unit above it, looking along it: the sky fills
  // the upper half of the frame; `plugins` as floorSceneText takes them.
  static std::string horizonScene(const std::string& plugins = "") {
    const fs::path path = folder() / "horizon.klscene";
    std::ofstream(path) << floorSceneText("1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 6", "1.2", plugins);
    return path.string();
  }

  void load(const std::string& plugins = "") {
    makeProgramCore(kSkyWidth, kSkyHeight);
    ASSERT_TRUE(core);
    core->postProcessOptions->properties().find("temporal_filter_on")->setValue(kldx::Variant(false));
    ASSERT_TRUE(core->loadScene(horizonScene(plugins).c_str(), -1, {}));
  }

  kldx::Property& option(const char* key) { return *core->renderOptions->properties().find(key); }
  std::string text(const char* key) {
    const char* value = option(key).value().asString().ptr();
    return value ? value : "";
  }
  int32_t renderWord(size_t index) const { return static_cast<int32_t>(core->frameConstants.render[index]); }

  // The mean colour of the sky's rows after kSkyFrames frames.
  std::array<double, 3> sky() {
    for (int i = 0; i < kSkyFrames; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
    std::vector<uint8_t> image(size_t{kSkyWidth} * kSkyHeight * 4);
    EXPECT_TRUE(core->readFinalImage(image, false, false));
    std::array<double, 3> sum{};
    const int rows = kSkyHeight / 3;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < kSkyWidth; ++x) {
        for (size_t c = 0; c < 3; ++c) sum[c] += image[(size_t(y) * kSkyWidth + size_t(x)) * 4 + c];
      }
    }
    for (double& s : sum) s /= rows * kSkyWidth;
    return sum;
  }
};

TEST_F(EnvironmentImageCoreTest, AnImageFileBecomesTheSkyTheFrameShowsWithItsImportanceMap) {
  load();
  const std::array<double, 3> solid = sky();
  struct Case {
    const char* file;
    std::array<uint8_t, 3> rgb;
    size_t strong;
  };
  const Case cases[] = {{"red.png", {230, 20, 20}, 0}, {"green.png", {20, 230, 20}, 1}};
  option("env_use_importance_sampling").setValue(kldx::Variant(true));
  option("env_use_texture").setValue(kldx::Variant(int32_t{1}));
  for (const Case& c : cases) {
    option("env_image_path").setValue(kldx::Variant(KUtils::CharString(writeImage(c.file, c.rgb).c_str())));
    const std::array<double, 3> seen = sky();
    EXPECT_EQ(text("env_image_path_error"), "") << c.file;
    EXPECT_GE(renderWord(kSkyTextureWord), 0) << c.file;
    for (size_t other = 0; other < 3; ++other) {
      if (other == c.strong) continue;
      EXPECT_GT(seen[c.strong], 2 * seen[other] + 20) << c.file << " channel " << other;
    }
    EXPECT_GT(std::abs(seen[c.strong] - solid[c.strong]), 20) << c.file;
    EXPECT_GE(renderWord(kSkyImportanceWord), 0) << c.file;
    EXPECT_EQ(renderWord(kSkyImportanceWord + 1), 8) << c.file;
    EXPECT_EQ(renderWord(kSkyImportanceWord + 2), 8) << c.file;
  }
  option("bg_image_path").setValue(kldx::Variant(KUtils::CharString(writeImage("back.png", {10, 20, 30}).c_str())));
  const size_t words[] = {kSkyTextureWord, kSkyImportanceWord, kBackgroundImageWord};
  std::vector<int32_t> held;
  for (const size_t word : words) {
    held.push_back(renderWord(word));
    EXPECT_GE(held.back(), 0) << word;
  }
  // The core gives back every reference it took of the images and of the
  // importance map it built, and no more.
  core.reset();
  auto* textures = dynamic_cast<kldx::SceneTexturesAdapter*>(hub->data().textureManager.get());
  ASSERT_TRUE(textures);
  const kldx::TextureManager& manager = textures->manager();
  const auto references = [&](int32_t index) {
    return manager.withSlot(index, [](const kldx::TextureManager::TextureSlot* slot) {
      return slot ? slot->refCount.load() : 0;
    });
  };
  for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(references(held[i]), 0) << "word " << words[i];
  for (int32_t i = 0; i < static_cast<int32_t>(manager.getTextureCount()); ++i) {
    manager.withSlot(i, [&](const kldx::TextureManager::TextureSlot* slot) {
      const char* path = slot->data.filePath.ptr();
      EXPECT_GE(slot->refCount.load(), 0) << i;
      if (!path || std::string(path).find(folder().string()) != 0) return;
      EXPECT_EQ(slot->refCount.load(), 0) << path;
    });
  }
}

// Relative image paths (from a configuration, or typed) are found as the
// scene finds its assets: beside the scene file or in its search folders.
TEST_F(EnvironmentImageCoreTest, RelativeImagePathsResolveThroughTheScenesResolver) {
  load();
  fs::create_directories(folder() / "maps");
  writeImage("beside.png", {230, 20, 20});
  writeImage("maps/plate.png", {20, 230, 20});
  option("env_use_texture").setValue(kldx::Variant(int32_t{1}));
  option("env_image_path").setValue(kldx::Variant(KUtils::CharString("beside.png")));
  const std::array<double, 3> seen = sky();
  EXPECT_EQ(text("env_image_path_error"), "");
  EXPECT_GE(renderWord(kSkyTextureWord), 0);
  EXPECT_GT(seen[0], 2 * seen[1] + 20);
  option("bg_image_path").setValue(kldx::Variant(KUtils::CharString("plate.png")));
  EXPECT_EQ(text("bg_image_path_error"), "");
  EXPECT_GE(renderWord(kBackgroundImageWord), 0);
}

// The scene file's dome names its bitmap file, which the scene's loading
// hands to the core's environment options.
TEST_F(EnvironmentImageCoreTest, AScenesBitmapDomeShowsItsFileAsTheSky) {
  const std::string image = writeImage("dome.png", {20, 40, 230});
  load(R"({"type": "LightDome", "name": "dome", "params": {"intensity": 1, "use_dome_tex": 1, "dome_tex": {"plugin": "bitmap"}}},)"
       "\n"
       R"({"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "file"}}},)"
       "\n"
       R"({"type": "BitmapBuffer", "name": "file", "params": {"file": ")" +
       image + R"("}},)");
  const std::array<double, 3> seen = sky();
  EXPECT_EQ(text("env_image_path"), image);
  EXPECT_EQ(text("env_image_path_error"), "");
  EXPECT_GE(renderWord(kSkyTextureWord), 0);
  EXPECT_GT(seen[2], 2 * seen[0] + 20);
  EXPECT_GT(seen[2], 2 * seen[1] + 20);
}

TEST_F(EnvironmentImageCoreTest, AMissingImageIsReportedAndTheFramesGoOnWithoutIt) {
  load();
  const std::array<double, 3> solid = sky();
  option("env_use_texture").setValue(kldx::Variant(int32_t{1}));
  option("env_image_path").setValue(kldx::Variant(KUtils::CharString((folder() / "missing.hdr").c_str())));
  const std::array<double, 3> seen = sky();
  EXPECT_EQ(text("env_image_path_error"), "Error loading env. image !");
  EXPECT_EQ(renderWord(kSkyTextureWord), -1);
  EXPECT_EQ(renderWord(kSkyImportanceWord), -1);
  for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(seen[c], solid[c], 2.0) << c;
}

TEST_F(EnvironmentImageCoreTest, ABackgroundImageLoadsOrIsReported) {
  load();
  option("bg_image_path").setValue(kldx::Variant(KUtils::CharString(writeImage("back.png", {10, 20, 30}).c_str())));
  EXPECT_GE(renderWord(kBackgroundImageWord), 0);
  EXPECT_EQ(text("bg_image_path_error"), "");
  option("bg_image_path").setValue(kldx::Variant(KUtils::CharString((folder() / "missing.png").c_str())));
  EXPECT_EQ(renderWord(kBackgroundImageWord), -1);
  EXPECT_EQ(text("bg_image_path_error"), "Error loading background image !");
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
}

}  // namespace
}  // namespace kldx_test
