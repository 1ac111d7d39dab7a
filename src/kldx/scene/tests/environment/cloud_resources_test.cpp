// The sky's cloud and atmosphere textures made from the program's
// resources in the scene's texture manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gpu/presentation.h"
#include "kldx/scene/environment/cloud_resources.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "render_log_capture.h"
#include "scene_fixture.h"

namespace {

// The resources as the bundle holds them: a 4 x 2 PNG map and raw blocks
// whose bytes count up.
class CloudResourcesTest : public kldx_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    cloudTextures = std::make_unique<kldx::SceneTexturesAdapter>(devicePointers, &pool);
    // The hub needs the texture manager before makeScene, so that the scene is made with this one.
    hub.textureManager = cloudTextures.get();
    makeScene();
    gpu::PresentedImage image;
    image.width = 4;
    image.height = 2;
    image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
    image.rgba.assign(4 * 2 * 4, 200);
    // Named after the process: test runs of other builds write theirs at
    // the same time.
    const auto path = std::filesystem::temp_directory_path() / ("cloud_map_" + std::to_string(::getpid()) + ".png");
    ASSERT_EQ(gpu::savePng(image, path.string()), "");
    std::ifstream in(path, std::ios::binary);
    // The map keeps the encoded PNG file as it is on disk, not its pixels, because the loader is
    // given the file's bytes.
    map.assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(path);
    for (size_t i = 0; i < raw.size(); ++i) {
      raw[i].resize(kRawSizes[i]);
      // The cast keeps the low eight bits: byte 40 of the last block is 40 x 7 + 3 = 283, stored
      // as 27. Adding i makes the four blocks differ, so a mix-up between them shows.
      for (size_t b = 0; b < raw[i].size(); ++b) raw[i][b] = static_cast<uint8_t>(b * 7 + i);
    }
  }
  void TearDown() override {
    // Undoes SetUp in reverse: what the scene holds is released while the texture manager still
    // exists.
    releaseAll();
    cloudTextures.reset();
    SceneTest::TearDown();
  }

  // The block only points into map and raw, so it is valid as long as these vectors are not
  // resized. Slots 1 to 3 share the one PNG, and slots 0, 4, 5 and 6 take the raw blocks in order.
  kldx::CloudResourceBlock block() const {
    kldx::CloudResourceBlock b;
    for (size_t i : {1u, 2u, 3u}) b[i] = {map.data(), map.size()};
    const size_t rawSlots[] = {0, 4, 5, 6};
    for (size_t i = 0; i < 4; ++i) b[rawSlots[i]] = {raw[i].data(), raw[i].size()};
    return b;
  }
  kldx::TextureManager& manager() { return cloudTextures->manager(); }
  int32_t references(int32_t slot) {
    // A slot that holds nothing counts as 0 references, so released slots can be asked about too.
    return manager().withSlot(slot, [](const kldx::TextureManager::TextureSlot* s) { return s ? s->refCount.load() : 0; });
  }
  // Level 0's width, height, depth, row pitch, byte and float counts.
  auto level0(int32_t slot) {
    return manager().withSlot(slot, [](const kldx::TextureManager::TextureSlot* s) {
      return std::make_tuple(s->data.widths[0], s->data.heights[0], s->data.depth, s->data.rowPitches[0],
                             s->data.pixels8.count(), s->data.pixels32.count());
    });
  }

  // Sizes in bytes: one per texel for the noise, sixteen (four floats) for the other three. The
  // last is 64 x 16 x 16 = 16384 bytes, or 4096 floats.
  static constexpr size_t kRawSizes[] = {128 * 128 * 128, 256 * 64 * 16, 256 * 128 * 32 * 16, 64 * 16 * 16};
  std::unique_ptr<kldx::SceneTexturesAdapter> cloudTextures;
  std::vector<uint8_t> map;
  std::array<std::vector<uint8_t>, 4> raw;
  kldx_test::LogCapture log;
};

TEST_F(CloudResourcesTest, SevenTexturesWithTheNoiseOnRowsOf256Bytes) {
  kldx::loadCloudResources(*scene, block());
  for (const int slot : scene->cloudTextures) EXPECT_NE(slot, -1);
  const std::array<int, 7>& t = scene->cloudTextures;
  // Rows of 128 bytes are padded to 256, so the pixels take 256 x 128 x 128 = 4194304 bytes, twice
  // the resource's size.
  EXPECT_EQ(level0(t[0]), std::make_tuple(128u, 128u, 128u, 256u, 4194304, 0));
  EXPECT_EQ(level0(t[4]), std::make_tuple(256u, 64u, 1u, 4096u, 0, 65536));
  EXPECT_EQ(level0(t[5]), std::make_tuple(256u, 128u, 32u, 4096u, 0, 4194304));
  EXPECT_EQ(level0(t[6]), std::make_tuple(64u, 16u, 1u, 1024u, 0, 4096));
  // Row r of slice s at (s x 128 + r) x 256, the second half of each row unused.
  const bool laidOut = manager().withSlot(t[0], [this](const kldx::TextureManager::TextureSlot* s) {
    const uint8_t* bytes = s->data.pixels8.data();
    // The first two rows, row 3 of slice 5 (row 643) and the last row of the last slice: a wrong
    // row or slice pitch would show in one of them.
    for (const size_t row : {size_t{0}, size_t{1}, size_t{128 * 5 + 3}, size_t{128 * 128 - 1}}) {
      if (std::memcmp(bytes + row * 256, raw[0].data() + row * 128, 128) != 0) return false;
      for (size_t b = 128; b < 256; ++b) {
        if (bytes[row * 256 + b] != 0) return false;
      }
    }
    return true;
  });
  EXPECT_TRUE(laidOut);
  const bool copied = manager().withSlot(t[6], [this](const kldx::TextureManager::TextureSlot* s) {
    return std::memcmp(s->data.pixels32.data(), raw[3].data(), raw[3].size()) == 0;
  });
  EXPECT_TRUE(copied);
  for (const int slot : t) EXPECT_EQ(references(slot), 1);
}

TEST_F(CloudResourcesTest, AMissingResourceLeavesTheSceneWithoutCloudTextures) {
  kldx::CloudResourceBlock missing = block();
  // One empty entry of the seven is enough to leave the scene without the other six as well.
  missing[2] = {};
  kldx::loadCloudResources(*scene, missing);
  for (const int slot : scene->cloudTextures) EXPECT_EQ(slot, -1);
}

TEST_F(CloudResourcesTest, AResourceOfTheWrongSizeIsReportedAndItsTextureGetsNoPixels) {
  kldx::CloudResourceBlock shortened = block();
  // One texel too short here and one byte too long below: a size must match exactly, not just
  // suffice.
  shortened[4].size -= 16;
  shortened[0].size += 1;
  kldx::loadCloudResources(*scene, shortened);
  const std::array<int, 7>& t = scene->cloudTextures;
  // Element 5 is the float count and element 4 the byte count. Unlike a missing resource, a wrong
  // size still leaves a slot to look into, only without pixels.
  EXPECT_EQ(std::get<5>(level0(t[4])), 0);
  EXPECT_EQ(std::get<4>(level0(t[0])), 0);
  EXPECT_EQ(std::get<5>(level0(t[5])), 4194304) << "the others load";
  int reports = 0;
  for (const kldx_test::LogLine& line : log.lines()) {
    if (line.level == kldx::LogError && line.text.find("src/cloud_manager") != std::string::npos) ++reports;
  }
  EXPECT_EQ(reports, 2);
}

TEST_F(CloudResourcesTest, ASecondLoadReplacesAllSevenTextures) {
  kldx::loadCloudResources(*scene, block());
  // A copy, because the second load overwrites the scene's array; second below can be a reference
  // as nothing changes it afterwards.
  const std::array<int, 7> first = scene->cloudTextures;
  kldx::loadCloudResources(*scene, block());
  const std::array<int, 7>& second = scene->cloudTextures;
  std::set<int> live(second.begin(), second.end());
  EXPECT_EQ(live.size(), 7u);
  for (const int slot : second) EXPECT_EQ(references(slot), 1);
  // Every first-set slot was released: those not taken again hold nothing.
  for (const int slot : first) {
    // The manager may give a released slot out again. Such a slot is in live and holds a new
    // texture, so only the others must be at 0.
    if (!live.count(slot)) {
      EXPECT_EQ(references(slot), 0) << slot;
    }
  }
}

}  // namespace
