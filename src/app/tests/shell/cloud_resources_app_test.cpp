// The program's start hands the sky's cloud textures from its bundle to the
// render core's scene.
#include <gtest/gtest.h>

#include <QResource>
#include <QString>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <tuple>

#include "app/startup/cloud_resource_files.h"
#include "app_fixture.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "log_capture.h"
#include "sample_scene_app_fixture.h"
#include "test_paths.h"

namespace {

// The bundle beside the program, registered for the test's life.
class RegisteredBundle {
 public:
  // Remembers whether registering worked, so that the destructor undoes only what was done; both
  // calls pass the same path, by which Qt finds the registration again.
  RegisteredBundle() : registered_(QResource::registerResource(path())) {}
  ~RegisteredBundle() {
    if (registered_) QResource::unregisterResource(path());
  }
  // A copy would unregister the same bundle a second time.
  RegisteredBundle(const RegisteredBundle&) = delete;
  RegisteredBundle& operator=(const RegisteredBundle&) = delete;
  bool registered() const { return registered_; }

 private:
  static QString path() { return QString(PELLORN_BIN_DIR) + "/pellorn.dat"; }
  bool registered_;
};

class CloudResourcesAppTest : public AppTest {};

TEST_F(CloudResourcesAppTest, TheStartHandsTheRendererTheSevenResourcesOfTheBundle) {
  const RegisteredBundle bundle;
  ASSERT_TRUE(bundle.registered());
  makeApp();
  ASSERT_EQ(calls->cloudResourceSizes.size(), 1u);
  const std::array<size_t, 7>& sizes = calls->cloudResourceSizes.front();
  // Sizes are in bytes. Entry 0 has one byte for each of its 128 x 128 x 128 texels, 2097152 in
  // all.
  EXPECT_EQ(sizes[0], 128u * 128u * 128u);
  // These are PNG files, whose length depends on compression, so the test only asks for more than
  // the 8-byte PNG signature.
  for (size_t map : {1u, 2u, 3u}) EXPECT_GT(sizes[map], 8u) << map;
  EXPECT_EQ(sizes[4], 256u * 64u * 16u);
  // At 16 bytes a texel, 256 x 128 x 32 texels come to 16777216 bytes; entries 4 and 6 are flat,
  // with a depth of 1.
  EXPECT_EQ(sizes[5], 256u * 128u * 32u * 16u);
  EXPECT_EQ(sizes[6], 64u * 16u * 16u);
}

TEST_F(CloudResourcesAppTest, WithoutTheBundleTheRendererGetsNone) {
  makeApp();
  EXPECT_TRUE(calls->cloudResourceSizes.empty());
}

TEST(CloudResourceFiles, WithoutTheBundleNoneIsReadAndOneLogLineNamesTheMissing) {
  const RenderLogCapture log;
  const CloudResourceFiles files = CloudResourceFiles::read();
  EXPECT_FALSE(files.complete());
  for (const kldx::CloudResource& resource : files.block()) EXPECT_EQ(resource.data, nullptr);
  ASSERT_EQ(log.lines.size(), 1u);
  // This name is followed by a comma and the one below is preceded by one, so both stand in the
  // same list.
  EXPECT_NE(log.lines[0].find("No cloud textures, resources missing: :/res/cloud_textures/cloudShape.raw, "),
            std::string::npos);
  EXPECT_NE(log.lines[0].find(", :/res/cloud_textures/irradiance.raw"), std::string::npos);
}

TEST(CloudResourceFiles, TheMapsAreReadAsPngFilesAndTheViewsPointIntoTheBundle) {
  const RegisteredBundle bundle;
  ASSERT_TRUE(bundle.registered());
  const CloudResourceFiles files = CloudResourceFiles::read();
  ASSERT_TRUE(files.complete());
  const kldx::CloudResourceBlock block = files.block();
  for (size_t map : {1u, 2u, 3u}) {
    ASSERT_NE(block[map].data, nullptr);
    // A PNG file starts with the byte 0x89 and then the letters PNG, so the check skips one byte.
    // The data is the file itself, not decoded pixels.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block[map].data) + 1, 3), "PNG") << map;
  }
}

// On the program's own renderer the scene's texture manager holds them.
class CloudTexturesOnTheCore : public CoreRendererAppTest {
 protected:
  // Registered before the base fixture's set-up, as the textures must be there from the start;
  // TearDown goes in reverse, so the bundle stays registered while the base is torn down.
  void SetUp() override {
    bundle = std::make_unique<RegisteredBundle>();
    ASSERT_TRUE(bundle->registered());
    CoreRendererAppTest::SetUp();
  }
  void TearDown() override {
    CoreRendererAppTest::TearDown();
    bundle.reset();
  }
  // Level 0's width, height and depth.
  std::tuple<uint32_t, uint32_t, uint32_t> level0(int32_t slot) {
    auto& textures = dynamic_cast<kldx::SceneTexturesAdapter&>(*scene().hubData.textureManager).manager();
    return textures.withSlot(slot, [](const kldx::TextureManager::TextureSlot* s) {
      // An empty slot gives zeros, so a lost texture fails the comparison instead of reading
      // through null.
      return s ? std::make_tuple(s->data.widths[0], s->data.heights[0], s->data.depth)
               : std::make_tuple(0u, 0u, 0u);
    });
  }
  std::unique_ptr<RegisteredBundle> bundle;
};

TEST_F(CloudTexturesOnTheCore, TheSceneHasTheSevenTexturesFromStartAndKeepsThemOverALoad) {
  const std::array<int, 7> made = scene().cloudTextures;
  for (const int slot : made) EXPECT_NE(slot, -1);
  EXPECT_EQ(level0(made[0]), std::make_tuple(128u, 128u, 128u));
  EXPECT_EQ(level0(made[4]), std::make_tuple(256u, 64u, 1u));
  EXPECT_EQ(level0(made[5]), std::make_tuple(256u, 128u, 32u));
  EXPECT_EQ(level0(made[6]), std::make_tuple(64u, 16u, 1u));
  ASSERT_TRUE(app->loadScene(SAMPLE_SCENE));
  // Equal slot numbers alone would not show that the content survived, so a size is read again
  // too.
  EXPECT_EQ(scene().cloudTextures, made);
  EXPECT_EQ(level0(made[5]), std::make_tuple(256u, 128u, 32u));
}

}  // namespace
