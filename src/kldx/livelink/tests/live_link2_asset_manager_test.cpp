// The live link 2 asset cache: folder names, the scene-file check, names a
// host may not use, and the clean-up of the folders it made.

#include "kldx/livelink/link2/live_link2_asset_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "kldx/livelink/scene_cache_key.h"
#include "win32/registry.h"

namespace kldx {
namespace {

namespace fs = std::filesystem;

// A scratch folder with a registry store and a cache home of its own.
class LiveLink2AssetManagerTest : public ::testing::Test {
 protected:
  // mkdtemp writes the final name over the X's, hence the writable buffer. The old XDG_CACHE_HOME
  // is copied into a string because the pointer from getenv may not survive the setenv that
  // follows.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "livelink2_assets_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    registryStore = (root / "registry.ini").string();
    const char* previous = std::getenv("XDG_CACHE_HOME");
    if (previous) m_previousCacheHome = previous;
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  }
  // A variable that was unset before is unset again, since setting it to an empty string would be
  // a different state for later tests.
  void TearDown() override {
    if (m_previousCacheHome)
      ::setenv("XDG_CACHE_HOME", m_previousCacheHome->c_str(), 1);
    else
      ::unsetenv("XDG_CACHE_HOME");
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // Uses the same key function as the cache, so the tests pin how folder names are put together
  // and not how the key is computed.
  static std::string keyOf(const std::string& scenePath) {
    KUtils::CharString key;
    makeSceneCacheKey(scenePath.c_str(), key);
    return key.ptr();
  }
  // The stream closes at the end of its statement, before utimes runs; a write after it would
  // replace the chosen time. A failed ASSERT leaves just this helper, so the calling test would go
  // on.
  static void writeFile(const fs::path& path, const std::string& bytes, time_t modTime) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    const timeval times[2] = {{modTime, 0}, {modTime, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
  }

  fs::path root;
  std::string registryStore;
  // The manager receives the address of this, so a test can change the port while the manager
  // lives.
  std::atomic<uint32_t> port{20702};
  LogSink log;

 private:
  std::optional<std::string> m_previousCacheHome;
};

TEST_F(LiveLink2AssetManagerTest, SceneFoldersAreNamedByPortAndSceneKey) {
  const std::string scene = "C:/scenes/hall.klscene";
  {
    LiveLink2AssetManager assets(nullptr, &port, &log, registryStore);
    // Starts as true so that the false expected below must have been written by the call.
    bool existed = true;
    EXPECT_EQ(assets.sceneCacheFolder(scene, existed),
              (root / "cache/pellorn/pellorn_assets_cache" / ("20702_" + keyOf(scene))).string());
    EXPECT_FALSE(existed);
    // The next folder follows the new port, so the port is read per call and not kept from
    // construction. It is padded to five digits: 7 becomes "00007".
    port = 7;
    const std::string padded = assets.sceneCacheFolder(scene, existed);
    EXPECT_EQ(fs::path(padded).filename().string(), "00007_" + keyOf(scene));
    EXPECT_TRUE(fs::is_directory(padded));
    // Made for this user only.
    EXPECT_EQ(fs::status(padded).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  }
  // The folders made during the run are erased with the cache.
  EXPECT_FALSE(fs::exists(root / "cache/pellorn/pellorn_assets_cache" / ("00007_" + keyOf(scene))));
}

// The value is stored with a trailing slash and comes back without it. Changing it to a missing
// folder takes effect on the same manager, which falls back to the default under the cache home,
// so the value is looked up anew on each call.
TEST_F(LiveLink2AssetManagerTest, RegistryValueNamesTheCacheBaseWhenTheFolderExists) {
  Win32::Registry registry(registryStore);
  const fs::path chosen = root / "chosen";
  fs::create_directories(chosen);
  ASSERT_TRUE(registry.writeString(Win32::RegistryHive::CurrentUser, "Environment", "MORVO_PELLORN_ASSET_PATH",
                                   chosen.string() + "/"));
  LiveLink2AssetManager assets(nullptr, &port, &log, registryStore);
  EXPECT_EQ(assets.cacheBaseFolder(), chosen.string());
  ASSERT_TRUE(registry.writeString(Win32::RegistryHive::CurrentUser, "Environment", "MORVO_PELLORN_ASSET_PATH",
                                   (root / "missing").string()));
  EXPECT_EQ(assets.cacheBaseFolder(), (root / "cache/pellorn/pellorn_assets_cache").string());
}

TEST_F(LiveLink2AssetManagerTest, SceneFileCheckPrefersTheHostsPathThenACurrentCachedCopy) {
  const fs::path scene = root / "scenes/hall.klscene";
  writeFile(scene, "scene bytes", 1700000000);
  const std::string folderName = "20702_" + keyOf(scene.string());
  LiveLink2AssetManager assets(nullptr, &port, &log, registryStore);
  // The result is 0 when the file at the host's own path matches, 1 when the cached copy does, and
  // 2 when neither can be used. "scene bytes" is 11 bytes long, hence the size. The asset folder
  // is chosen even when the result is 0.
  EXPECT_EQ(assets.checkSceneFile(scene.string(), 11, 1700000000), 0);
  EXPECT_EQ(fs::path(assets.assetFolder()).filename().string(), folderName);

  const std::string away = (root / "elsewhere/hall.klscene").string();
  const fs::path cacheFolder = root / "cache/pellorn/pellorn_assets_cache" / ("20702_" + keyOf(away));
  // Right after the folder was made there is no cached copy to trust.
  EXPECT_EQ(assets.checkSceneFile(away, 11, 1700000000), 2);
  writeFile(cacheFolder / "hall.klscene", "scene bytes", 1700000000);
  EXPECT_EQ(assets.checkSceneFile(away, 11, 1700000000), 1);
  // One second or one byte of difference is enough to reject the copy.
  EXPECT_EQ(assets.checkSceneFile(away, 11, 1700000001), 2);
  EXPECT_EQ(assets.checkSceneFile(away, 12, 1700000000), 2);
  // A partly received copy is not the file.
  fs::remove(cacheFolder / "hall.klscene");
  // Size and time are right here, so the name alone has to rule the file out.
  writeFile(cacheFolder / "hall.klscene.1-1.in-progress.tmp", "scene bytes", 1700000000);
  EXPECT_EQ(assets.checkSceneFile(away, 11, 1700000000), 2);
}

TEST_F(LiveLink2AssetManagerTest, FilesBeforeAnyAnnouncementGoToAPrivateFolderOfTheirOwn) {
  std::string fresh;
  {
    LiveLink2AssetManager assets(nullptr, &port, &log, registryStore);
    // Covers steps to the parent, also hidden behind a subfolder, absolute Unix and drive paths,
    // and the empty name. A plain relative path such as "tex/wood.png" is accepted.
    for (const char* refused : {"../escape.png", "/etc/passwd", "tex/../../escape.png", "C:\\escape.png", ""})
      EXPECT_FALSE(assets.getAssetFile(refused)) << refused;
    EXPECT_TRUE(assets.getAssetFile("tex/wood.png"));
    fresh = assets.assetFolder();
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fs::status(fresh).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  }
  // The manager made this folder itself and so removes it when it is destroyed.
  EXPECT_FALSE(fs::exists(fresh));
}

// What a session chose is forgotten when it ends: the next host's files do
// not go into the last host's folder, nor is its companion file replayed.
TEST_F(LiveLink2AssetManagerTest, AnEndedSessionsFolderAndCompanionFileAreForgotten) {
  LiveLink2AssetManager assets(nullptr, &port, &log, registryStore);
  // The result 2 still selects a folder for the scene, which gives forgetSession() something to
  // forget.
  EXPECT_EQ(assets.checkSceneFile("C:/scenes/first.klscene", 11, 1700000000), 2);
  const std::string first = assets.assetFolder();
  assets.setCompanionConfigPath(first + "/first.pellorn");
  assets.forgetSession();
  EXPECT_EQ(assets.assetFolder(), "");
  EXPECT_EQ(assets.companionConfigPath(), "");
  // The next session's files, before any announcement, go to a fresh folder.
  EXPECT_TRUE(assets.getAssetFile("wood.png"));
  // Compares with the folder of the first session: files of an unannounced scene must not land
  // there.
  EXPECT_NE(assets.assetFolder(), first);
  EXPECT_FALSE(assets.assetFolder().empty());
}

TEST_F(LiveLink2AssetManagerTest, FoldersThatExistedBeforeAreKept) {
  const std::string scene = "C:/scenes/kept.klscene";
  const fs::path folder = root / "cache/pellorn/pellorn_assets_cache" / ("20702_" + keyOf(scene));
  // Creates the folder before the manager exists. The manager finds it, sets `existed`, and must
  // spare it on destruction, unlike the folders it makes itself.
  writeFile(folder / "kept.klscene", "x", 1);
  {
    LiveLink2AssetManager assets(nullptr, &port, &log, registryStore);
    bool existed = false;
    EXPECT_EQ(assets.sceneCacheFolder(scene, existed), folder.string());
    EXPECT_TRUE(existed);
  }
  EXPECT_TRUE(fs::exists(folder / "kept.klscene"));
}

TEST_F(LiveLink2AssetManagerTest, TransfersNothingWithoutAManager) {
  // The null first argument is the missing transfer manager. The path is passed by reference and
  // could be rewritten, so the test also checks that a failed transfer leaves it as it was.
  LiveLink2AssetManager assets(nullptr, &port, &log, registryStore);
  std::string path = "C:/textures/wood.png";
  EXPECT_FALSE(assets.transferAsset(path));
  EXPECT_EQ(path, "C:/textures/wood.png");
}

}  // namespace
}  // namespace kldx
