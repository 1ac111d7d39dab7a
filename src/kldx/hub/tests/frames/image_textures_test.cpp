// The render core's image files as textures of a real texture manager
// (without devices): the colour space each choice reads them in, the wait
// for their pixels, the references and sizes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kldx/hub/frames/image_textures.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kutils/strings/charstring.h"
#include "kutils/threads/thread_manager.h"
#include "png_test_files.h"

namespace kldx_test {
namespace {

namespace fs = std::filesystem;

class ImageTexturesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_); }
  void TearDown() override { fs::remove_all(folder_); }

  // A `side` x `side` opaque image of two colours, so that it is not
  // collapsed to one texel.
  std::string writeImage(const char* name, uint32_t side = 4) const {
    std::vector<uint8_t> rgba;
    for (uint32_t i = 0; i < side * side; ++i) rgba.insert(rgba.end(), {200, uint8_t(100 + i % 2), 50, 255});
    writeSquarePng(folder_ / name, side, rgba);
    return (folder_ / name).string();
  }

  uint32_t flags(int32_t index) const {
    return manager.withSlot(index, [](const kldx::TextureManager::TextureSlot* slot) { return slot->data.flags; });
  }
  int32_t references(int32_t index) const {
    return manager.withSlot(index,
                            [](const kldx::TextureManager::TextureSlot* slot) { return slot->refCount.load(); });
  }

  const fs::path folder_ = fs::temp_directory_path() / ("image_textures_" + std::to_string(getpid()));
  KUtils::WinThreadManager pool{nullptr};
  kldx::TextureManager manager{{}, &pool};
  kldx::ManagerImageTextures textures{manager};
};

TEST(ImageColorSpaceName, EachChoiceNamesItsSpaceAndAutoReadsTheFileName) {
  struct Case {
    const char* path;
    int32_t choice;
    const char* name;
  };
  const Case cases[] = {
      {"/a/sky_acescg.exr", 1, "raw"},      {"/a/sky_acescg.exr", 2, "lin_srgb"}, {"/a/sky.exr", 3, "acescg"},
      {"/a/sky_acescg.exr", 0, "acescg"},   {"/a/sky_srgb_tx.png", 0, "srgb_tx"}, {"/a/sky.exr", 0, ""},
      {"/a/sky_lin_srgb.hdr", 7, "lin_srgb"},
      // Only the file name counts, never the folders above it.
      {"/mnt/Raw/sky.hdr", 0, ""},          {"C:\\ACEScg\\sky.exr", 0, ""},  {"/raw/lin_srgb/sky_acescg.exr", 0, "acescg"},
      {"sky_raw.exr", 0, "raw"},
  };
  for (const Case& c : cases) {
    const KUtils::CharString name = kldx::imageColorSpaceName(c.path, c.choice);
    EXPECT_EQ(std::string(name.ptr() ? name.ptr() : ""), c.name) << c.path << " " << c.choice;
  }
}

// With ACEScg as the working space, sRGB primaries are converted on the
// GPU (a flag of the texture), "raw" and ACEScg images are not.
TEST_F(ImageTexturesTest, TheChosenColourSpaceDecidesTheConversionIntoTheWorkingSpace) {
  manager.setWorkingColorSpace(2, KUtils::CharString{});
  struct Case {
    const char* file;
    int32_t choice;
    uint32_t flags;
  };
  const Case cases[] = {
      {"a.png", 1, 0},
      {"a.png", 2, kldx::kTexRec709ToAP1},
      {"a.png", 3, 0},
      {"b_lin_srgb.png", 0, kldx::kTexRec709ToAP1},
      {"c_acescg.png", 0, 0},
  };
  for (const Case& c : cases) {
    const int32_t index = textures.load(writeImage(c.file).c_str(), true, c.choice, nullptr);
    ASSERT_GE(index, 0) << c.file << " " << c.choice;
    EXPECT_EQ(flags(index) & (kldx::kTexRec709ToAP1 | kldx::kTexAp1ToRec709), c.flags) << c.file << " " << c.choice;
  }
}

TEST_F(ImageTexturesTest, ALoadedImageHasItsSizeAtOnceAndSharesItsSlotByColourSpace) {
  const std::string path = writeImage("sky.png", 8);
  const int32_t first = textures.load(path.c_str(), true, 2, nullptr);
  ASSERT_GE(first, 0);
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(textures.size(first, width, height));
  EXPECT_EQ(width, 8u);
  EXPECT_EQ(height, 8u);
  // The same file in the same space is the same texture; in another space
  // another one.
  EXPECT_EQ(textures.load(path.c_str(), true, 2, nullptr), first);
  const int32_t raw = textures.load(path.c_str(), true, 1, nullptr);
  EXPECT_NE(raw, first);
  EXPECT_EQ(references(first), 2);
  textures.retain(first);
  EXPECT_EQ(references(first), 3);
  for (int i = 0; i < 3; ++i) textures.release(first);
  EXPECT_EQ(references(first), 0);
  // A freed slot has no size; an index the manager never made fails.
  EXPECT_FALSE(textures.size(first, width, height));
  EXPECT_FALSE(textures.size(1000, width, height));
  EXPECT_FALSE(textures.size(-1, width, height));
}

// A resolver that finds names below one folder.
class FolderResolver final : public kldx::AssetPathResolution {
 public:
  explicit FolderResolver(fs::path folder) : folder_(std::move(folder)) {}
  KUtils::CharString resolve(const char* name) const override {
    const fs::path found = folder_ / name;
    return fs::exists(found) ? KUtils::CharString(found.c_str()) : KUtils::CharString{};
  }

 private:
  fs::path folder_;
};

TEST_F(ImageTexturesTest, ARelativePathOpensWhereTheResolverFindsIt) {
  writeImage("dome.png", 8);
  const FolderResolver resolver(folder_);
  const int32_t index = textures.load("dome.png", true, 0, &resolver);
  ASSERT_GE(index, 0);
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(textures.size(index, width, height));
  EXPECT_EQ(width, 8u);
  // A name the resolver cannot find opens as given, and fails here.
  EXPECT_EQ(textures.load("elsewhere.png", true, 0, &resolver), -1);
  textures.release(index);
}

TEST_F(ImageTexturesTest, AFileThatCannotBeReadGivesNoTextureAndKeepsNoSlot) {
  std::ofstream(folder_ / "broken.png") << "not an image";
  const std::string cases[] = {(folder_ / "missing.exr").string(), (folder_ / "broken.png").string(), ""};
  for (const std::string& path : cases) {
    EXPECT_EQ(textures.load(path.c_str(), false, 0, nullptr), -1) << path;
  }
  // Every slot a failed load made went back to the manager.
  for (int32_t i = 0; i < static_cast<int32_t>(manager.getTextureCount()); ++i) {
    EXPECT_EQ(references(i), 0) << i;
  }
}

TEST_F(ImageTexturesTest, MarkingChangedMovesTheManagersGeneration) {
  const uint64_t before = manager.generation();
  textures.markChanged();
  EXPECT_EQ(manager.generation(), before + 1);
}

}  // namespace
}  // namespace kldx_test
