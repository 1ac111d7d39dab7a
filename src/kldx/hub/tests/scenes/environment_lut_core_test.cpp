// The render core's environment texture, importance map and colour
// look-up table, driven through their options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core_fixture.h"
#include "kldx/hub/core_constants.h"

namespace kldx_test {
namespace {

namespace fs = std::filesystem;

// Each environment test sets options, runs frame() for the work a frame does, then reads the
// outcome from the render constants, the error text and the records kept by `textures` and
// `leastScene`. The look-up-table test needs no frame(): setting a post option loads or clears the
// table at once. An index of -1 in the constants means no texture or no map.
constexpr size_t kEnvironmentWord = 51;
// First of three words: the map's texture index, then its width and height.
constexpr size_t kImportanceMapWord = 53;

class EnvironmentTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // A fatal failure in makeCore() ends SetUp here, and gtest then skips the test body, which
    // would use a core that isn't there.
    ASSERT_NO_FATAL_FAILURE(makeCore());
  }

  void setInt(const char* key, int32_t value) { rendererOption(key).setValue(kldx::Variant(value)); }
  void setBool(const char* key, bool value) { rendererOption(key).setValue(kldx::Variant(value)); }

  // One frame's share of the work.
  void frame() {
    // The texture comes first because the map is built from it: the tests expect one frame() to
    // show a new image and its map together.
    core->updateEnvironment();
    core->updateEnvironmentImportanceMap();
  }

  int32_t renderWord(size_t index) const { return static_cast<int32_t>(core->frameConstants.render[index]); }
  int32_t frameWord(size_t index) const { return static_cast<int32_t>(core->frameConstants.frame[index]); }
};

TEST_F(EnvironmentTest, ImportanceMapFollowsTheLargerSideUpTo2048) {
  struct Case {
    const char* file;
    int32_t index;
    uint32_t width, height, mapSize;
  };
  // The map is square, its side the larger image side capped at 2048: 4096 x 2048 gives 2048, 1024
  // x 512 gives 1024, and 300 x 1000 gives 1000, with no rounding to a power of two.
  const Case cases[] = {{"wide.exr", 11, 4096, 2048, 2048}, {"small.hdr", 12, 1024, 512, 1024},
                        {"tall.png", 13, 300, 1000, 1000}};
  setBool("env_use_importance_sampling", true);
  setInt("env_use_texture", 1);
  for (const Case& c : cases) {
    textures.addFile(c.file, c.index);
    textures.sizes[c.index] = {c.width, c.height};
    // The counter runs on across the cases, so each one compares with its own starting value.
    const int32_t changes = textures.changes;
    setString("env_image_path", c.file);
    frame();
    EXPECT_EQ(renderWord(kEnvironmentWord), c.index) << c.file;
    ASSERT_FALSE(leastScene->importanceMaps.empty()) << c.file;
    EXPECT_EQ(leastScene->importanceMaps.back().texture, c.index) << c.file;
    EXPECT_EQ(leastScene->importanceMaps.back().size, c.mapSize) << c.file;
    // Each case's map gets index 50, so only the recorded texture and size tell a new map from the
    // last one.
    EXPECT_EQ(renderWord(kImportanceMapWord), 50) << c.file;
    EXPECT_EQ(renderWord(kImportanceMapWord + 1), static_cast<int32_t>(c.mapSize)) << c.file;
    EXPECT_EQ(renderWord(kImportanceMapWord + 2), static_cast<int32_t>(c.mapSize)) << c.file;
    EXPECT_EQ(textures.changes, changes + 1) << c.file;
    // Nothing more happens until an option changes.
    frame();
    EXPECT_EQ(textures.changes, changes + 1) << c.file;
  }
  EXPECT_EQ(text("env_image_path_error"), "");
}

TEST_F(EnvironmentTest, ImportanceSamplingOffBuildsNoMapUntilSwitchedOn) {
  // sky.hdr loads as index 7, and its size has to be known before a frame builds the map.
  textures.sizes[7] = {512, 256};
  setBool("env_use_importance_sampling", false);
  setInt("env_use_texture", 1);
  setString("env_image_path", "sky.hdr");
  frame();
  EXPECT_EQ(renderWord(kEnvironmentWord), 7);
  EXPECT_TRUE(leastScene->importanceMaps.empty());
  EXPECT_EQ(renderWord(kImportanceMapWord), -1);

  // The switch alone is enough: the path stays as it was, and the next frame builds the map from
  // the texture already shown, 512 for 512 x 256.
  setBool("env_use_importance_sampling", true);
  frame();
  ASSERT_EQ(leastScene->importanceMaps.size(), 1u);
  EXPECT_EQ(leastScene->importanceMaps[0].size, 512u);
  EXPECT_EQ(renderWord(kImportanceMapWord), 50);
}

TEST_F(EnvironmentTest, FailedLoadsAreShownAndClearedAgain) {
  setInt("env_use_texture", 1);
  setString("env_image_path", "missing.hdr");
  frame();
  EXPECT_EQ(text("env_image_path_error"), "Error loading env. image !");
  EXPECT_EQ(renderWord(kEnvironmentWord), -1);
  EXPECT_TRUE(leastScene->importanceMaps.empty());

  textures.sizes[7] = {64, 32};
  setString("env_image_path", "sky.hdr");
  frame();
  EXPECT_EQ(text("env_image_path_error"), "");
  EXPECT_EQ(renderWord(kEnvironmentWord), 7);

  // A texture shown before is dropped when the next image fails.
  setString("env_image_path", "missing.hdr");
  frame();
  EXPECT_EQ(text("env_image_path_error"), "Error loading env. image !");
  EXPECT_EQ(renderWord(kEnvironmentWord), -1);
  EXPECT_EQ(renderWord(kImportanceMapWord), -1);
  // The core held the only reference to the old image and gives it back even though no new image
  // replaces it.
  EXPECT_EQ(textures.references[7], 0);

  // Solid colour releases everything and clears the text.
  setInt("env_use_texture", 0);
  frame();
  EXPECT_EQ(text("env_image_path_error"), "");
  EXPECT_GE(leastScene->skyReleases, 1);
}

TEST_F(EnvironmentTest, EmptyPathWithoutSceneBitmapShowsNoTexture) {
  setInt("env_use_texture", 1);
  frame();
  EXPECT_EQ(renderWord(kEnvironmentWord), -1);
  EXPECT_EQ(text("env_image_path_error"), "");
  // With no path, no load is even tried, which is why no error is shown.
  EXPECT_TRUE(textures.loads.empty());
}

TEST_F(EnvironmentTest, SceneBitmapWinsAndEveryReferenceIsReturned) {
  textures.place(21, 128, 64);
  textures.place(50, 128, 128);  // the reference the importance map is built with
  leastScene->sceneEnvironment = 21;
  setInt("env_use_texture", 1);
  setString("env_image_path", "sky.hdr");
  frame();
  EXPECT_EQ(renderWord(kEnvironmentWord), 21);
  EXPECT_TRUE(textures.loads.empty());
  // One reference comes from place(), the other is the core's.
  EXPECT_EQ(textures.references[21], 2);
  ASSERT_EQ(leastScene->importanceMaps.size(), 1u);
  EXPECT_EQ(leastScene->importanceMaps[0].size, 128u);

  core.reset();
  // The core returns just its own reference, leaving the one from place(); the map's single
  // reference was the core's to return, so it drops to 0.
  EXPECT_EQ(textures.references[21], 1);
  EXPECT_EQ(textures.references[50], 0);
}

TEST_F(EnvironmentTest, SkyIndexIsRefreshedEveryFrame) {
  leastScene->skyTexture = 4;
  setInt("env_use_texture", 2);
  frame();
  EXPECT_EQ(renderWord(kEnvironmentWord), 4);
  // No option changes here, so the index has to be read again in each frame.
  leastScene->skyTexture = 5;
  frame();
  EXPECT_EQ(renderWord(kEnvironmentWord), 5);
}

TEST_F(EnvironmentTest, ImportanceMapThatCannotBeBuiltIsLogged) {
  textures.sizes[7] = {64, 32};
  leastScene->importanceMapIndex = -1;
  setBool("env_use_importance_sampling", true);
  setInt("env_use_texture", 1);
  setString("env_image_path", "sky.hdr");
  frame();
  EXPECT_EQ(renderWord(kImportanceMapWord), -1);
  // The failed attempt is recorded too, so one entry means one try.
  EXPECT_EQ(leastScene->importanceMaps.size(), 1u);
  EXPECT_TRUE(log.contains("Building environment importance map failed !\n"));
}

// A folder of look-up-table files for one test.
class LutFiles {
 public:
  // The process id keeps test processes running side by side apart; two objects in one process
  // would share the folder, and the first destroyed would empty it for both.
  LutFiles() : root_(fs::temp_directory_path() / ("core_luts_" + std::to_string(::getpid()))) {
    fs::create_directories(root_);
  }
  ~LutFiles() { fs::remove_all(root_); }
  std::string write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(root_ / name) << text;
    return (root_ / name).string();
  }

 private:
  fs::path root_;
};

TEST_F(EnvironmentTest, LutLoadsOnlyOnRealChanges) {
  const LutFiles files;
  const std::string good = files.write("good.cube",
                                       "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
  // Size 2 needs 2 x 2 x 2 = 8 entries; with two the load fails.
  const std::string broken = files.write("broken.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n");
  kldx::Property& path = postOption("lut_path");
  kldx::Property& colorSpace = postOption("lut_colorspace");
  kldx::Property& error = postOption("lut_path_error");
  colorSpace.setValue(kldx::Variant(int32_t{0}));
  // Taken after the colour space is set, since that already clears the table once.
  const int32_t clears = leastScene->lutClears;

  path.setValue(kldx::Variant(KUtils::CharString(good.c_str())));
  // Uploads record the table's side, 2, while the chain records its 8 entries.
  EXPECT_EQ(leastScene->lutUploads, (std::vector<int32_t>{2}));
  // The chain's final pass samples the same entries (the colour space set
  // first, with no path, cleared it).
  EXPECT_EQ(leastPost->lutEntryCounts, (std::vector<int32_t>{0, 8}));
  EXPECT_EQ(frameWord(17), 1);
  EXPECT_EQ(frameWord(18), 2);
  EXPECT_EQ(kldx::constantFloat(core->frameConstants.frame, 23), 1.0f);
  EXPECT_EQ(kldx::constantFloat(core->frameConstants.frame, 27), 1.0f);
  EXPECT_EQ(textOf(error), "");

  core->updateLUT();  // nothing changed
  EXPECT_EQ(leastScene->lutUploads.size(), 1u);

  // The same file is uploaded again, because the colour space counts as a real change.
  colorSpace.setValue(kldx::Variant(int32_t{1}));
  EXPECT_EQ(leastScene->lutUploads.size(), 2u);

  path.setValue(kldx::Variant(KUtils::CharString(broken.c_str())));
  EXPECT_EQ(textOf(error), "Error loading LUT !");
  EXPECT_EQ(frameWord(18), 0);
  EXPECT_EQ(leastScene->lutClears, clears + 1);

  path.setValue(kldx::Variant(KUtils::CharString(good.c_str())));
  EXPECT_EQ(textOf(error), "");
  EXPECT_EQ(frameWord(18), 2);

  path.setValue(kldx::Variant(KUtils::CharString("")));
  EXPECT_EQ(textOf(error), "");
  EXPECT_EQ(frameWord(18), 0);
  EXPECT_EQ(leastScene->lutClears, clears + 2);
  // A table that failed or was removed leaves the chain none.
  EXPECT_EQ(leastPost->lutEntryCounts, (std::vector<int32_t>{0, 8, 8, 0, 8, 0}));
}

}  // namespace
}  // namespace kldx_test
