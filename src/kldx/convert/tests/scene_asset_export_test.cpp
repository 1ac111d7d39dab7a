// A parsed scene copy written again for a review session: its existing files
// listed under flat names and renamed in the plug-ins, the export into a new
// file, and the copy's hand-over to the deletion thread.
#include "kldx/convert/export/scene_asset_export.h"

#include <gtest/gtest.h>
#include <kelo/parameter_list.h>
#include <kelo/scene.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kldx/services/scene_services.h"
#include "kutils/strings/string_builder.h"
#include "kutils/files/temp_files.h"
#include "render_log_capture.h"
#include "test_plugin_desc.h"

namespace {

using kldx::DalmoCreateSessionRequest;
namespace fs = std::filesystem;

// Turns a builder without text into an empty string, since a std::string cannot be made from a
// null pointer.
std::string flatName(const char* path) {
  KUtils::StringBuilder builder;
  kldx::makeFlatAssetName(path, builder);
  return builder.ptr() ? builder.ptr() : "";
}

TEST(FlatAssetName, TheFoldersDigestThenTheFileName) {
  // Digests of "abc", of the drive folder C:\a\b and of the empty text.
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string drive = "53577944553e4a955a871948c7f4408e276ac5e07882a02cfb0df418d7ad1718";
  // Applies when no text stands before the last separator, as in "/wood.png", or when there is no
  // separator at all.
  const std::string none = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  struct FlatNameCase {
    const char* path;
    std::string name;
  };
  const FlatNameCase cases[] = {
      {"abc/wood.png", abc + "_wood.png"},
      {"abc\\wood.png", abc + "_wood.png"},
      {"wood.png", none + "_wood.png"},
      {"/wood.png", none + "_wood.png"},
      {"abc/", abc + "_"},
      {"C:\\a\\b\\x.png", drive + "_x.png"},
  };
  for (const FlatNameCase& c : cases) EXPECT_EQ(flatName(c.path), c.name) << c.path;
  // The last separator of either kind ends the folder; the folder's own
  // text is hashed as written.
  EXPECT_EQ(flatName("a/b\\c.png"), flatName("a/b/c.png"));
  EXPECT_NE(flatName("a\\b/c.png"), flatName("a/b/c.png"));
  // The name depends on the path alone, so repeated calls agree and a file used by several
  // plug-ins keeps one name.
  EXPECT_EQ(flatName("/maps/wood.png"), flatName("/maps/wood.png"));
}

// Files written under a scratch folder, and a scene of asset-holding
// plug-ins read from text that claims to be a file in that folder.
class SceneAssetExportTest : public ::testing::Test {
 protected:
  SceneAssetExportTest() {
    plugins_->registerPluginDesc(&holderType_, nullptr);
    // The folder carries the name of the running test, so the tests of this class do not share
    // files. Whatever an earlier run left there is removed before the folders are made.
    folder_ = fs::temp_directory_path() /
              ("asset_export_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "a");
    fs::create_directories(folder_ / "b");
    // The file name wood.png exists in both folders, so the two can be told apart only by the
    // folder's digest.
    for (const char* name : {"a/wood.png", "b/wood.png", "a/one.png", "a/two.png", "a/three.png"}) {
      std::ofstream(folder_ / name) << "image";
    }
  }
  ~SceneAssetExportTest() override {
    // The scene with its plug-ins goes before their type is unregistered, and the type is
    // unregistered while the manager still exists.
    scene_.reset();
    plugins_->unregisterPluginDesc(&holderType_, nullptr);
    fs::remove_all(folder_);
  }

  std::string at(const char* name) const { return (folder_ / name).string(); }
  // Replaces the current scene and points the job at the new one. A failed ASSERT ends this
  // function but not the test that called it.
  void read(const std::string& pluginsText) {
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [)" + pluginsText + "]}";
    scene_ = std::make_unique<KUtils::KeloScene>(plugins_.get(), nullptr, 0);
    ASSERT_FALSE(scene_->readText(text.data(), text.size(), "assets", nullptr)) << scene_->getLastError().message;
    // The job borrows the scene; scene_ stays the owner, so the pointer holds until the next read
    // or the teardown.
    job.scene = scene_.get();
    // The scene comes from text and has no place on disk. This path gives it one, and relative
    // names such as "a/wood.png" are found from its folder; the scene file itself is not created.
    job.scenePath = at("scene.klscene").c_str();
  }
  // An unknown plug-in, a missing parameter and a null string all give "", so they show up as a
  // failed comparison instead of a crash. The time selects the key of an animated parameter.
  std::string value(const char* plugin, const char* param, double time = 0.0) {
    auto* renderer = dynamic_cast<KUtils::KeloPlugin*>(scene_->findPlugin(plugin));
    KUtils::KeloPluginParameter* p = renderer ? renderer->getParameterList()->getParam(param) : nullptr;
    const char* text = p ? p->getString(0, time) : nullptr;
    return text ? text : "";
  }

  // Four string parameters that differ in their hints. The tests expect "file" alone to be listed
  // and renamed: "saved" is a file asset too, but one that is written, "label" has an unrelated
  // hint and "plain" has none.
  kldx_test::TestPluginDesc holderType_{"AssetHolder", 2026121901, [](KUtils::KeloParameterListDesc& p) {
                                          p.addParamString("file", "", -1, nullptr, "fileAsset=(png;jpg)");
                                          p.addParamString("saved", "", -1, nullptr,
                                                           "fileAsset=(exr), fileAssetOp=(save)");
                                          p.addParamString("label", "", -1, nullptr, "displayName=(Label)");
                                          p.addParamString("plain", "", -1, nullptr);
                                        }};
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> plugins_{KUtils::newDefaultPluginManager(),
                                                                    &KUtils::deletePluginManager};
  std::unique_ptr<KUtils::KeloScene> scene_;
  fs::path folder_;
  kldx::SceneExportJob job;
  kldx::SceneAssetList list;
  // Captures from the start of the test, so a test can also check that nothing was logged.
  kldx_test::LogCapture log;
};

TEST_F(SceneAssetExportTest, ExistingFilesAreListedAndRenamedTheRestStays) {
  ::setenv("PELLORN_ASSET_EXPORT_DIR", folder_.c_str(), 1);
  // The first four plug-ins name existing files: by relative path, by full path, the same file
  // again, and through an environment variable. The other four give nothing to list: a missing
  // file, a folder, an unset variable, and parameters that are not files to load.
  read(R"({"type": "AssetHolder", "name": "relative", "params": {"file": "a/wood.png"}},
          {"type": "AssetHolder", "name": "absolute", "params": {"file": ")" +
       at("b/wood.png") + R"("}},
          {"type": "AssetHolder", "name": "again", "params": {"file": "a/wood.png"}},
          {"type": "AssetHolder", "name": "variable", "params": {"file": "${PELLORN_ASSET_EXPORT_DIR}/a/one.png"}},
          {"type": "AssetHolder", "name": "missing", "params": {"file": "a/none.png"}},
          {"type": "AssetHolder", "name": "folder", "params": {"file": "a"}},
          {"type": "AssetHolder", "name": "unset", "params": {"file": "${PELLORN_ASSET_EXPORT_UNSET}"}},
          {"type": "AssetHolder", "name": "others", "params": {"saved": "a/wood.png", "label": "a/wood.png",
                                                              "plain": "a/wood.png"}})");
  // The variable has to be set during this call, which expands it, and is removed straight
  // afterwards.
  kldx::collectSceneAssets(job, list);
  ::unsetenv("PELLORN_ASSET_EXPORT_DIR");

  const std::string a = flatName(at("a/wood.png").c_str());
  const std::string b = flatName(at("b/wood.png").c_str());
  EXPECT_NE(a, b);
  // The digest fills the first 64 characters, so the rest is the underscore and the file name.
  EXPECT_EQ(a.substr(64), "_wood.png");
  EXPECT_EQ(b.substr(64), "_wood.png");
  // The file that two plug-ins share is listed twice, with the same path and name, so there are
  // four entries for three files.
  ASSERT_EQ(list.size(), 4u);
  // Entries follow the order of the plug-ins in the scene text, with full paths and the variable
  // expanded.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {at("a/wood.png"), a},
      {at("b/wood.png"), b},
      {at("a/wood.png"), a},
      {at("a/one.png"), flatName(at("a/one.png").c_str())}};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].path, expected[i].first) << i;
    EXPECT_EQ(list[i].name, expected[i].second) << i;
  }
  // Collecting has changed the scene itself: the parameters now hold the flat names instead of the
  // paths.
  EXPECT_EQ(value("relative", "file"), a);
  EXPECT_EQ(value("absolute", "file"), b);
  EXPECT_EQ(value("again", "file"), a);
  // What names no existing file, and what is no file to load, is untouched.
  EXPECT_EQ(value("missing", "file"), "a/none.png");
  EXPECT_EQ(value("folder", "file"), "a");
  EXPECT_EQ(value("unset", "file"), "${PELLORN_ASSET_EXPORT_UNSET}");
  for (const char* param : {"saved", "label", "plain"}) EXPECT_EQ(value("others", param), "a/wood.png") << param;
}

TEST_F(SceneAssetExportTest, AnAnimatedFileIsRenamedAtEveryKey) {
  read(R"({"type": "AssetHolder", "name": "sequence",
           "params": {"file": {"keys": [[0, "a/one.png"], [1, "a/two.png"], [2, "a/three.png"]]}}})");
  kldx::collectSceneAssets(job, list);
  const char* const files[] = {"a/one.png", "a/two.png", "a/three.png"};
  ASSERT_EQ(list.size(), 3u);
  // The keys sit at times 0, 1 and 2, so the index serves as the time as well. Each key gives its
  // own list entry, in key order.
  for (int key = 0; key < 3; ++key) {
    const std::string flat = flatName(at(files[key]).c_str());
    EXPECT_EQ(list[static_cast<size_t>(key)].path, at(files[key])) << key;
    EXPECT_EQ(list[static_cast<size_t>(key)].name, flat) << key;
    EXPECT_EQ(value("sequence", "file", key), flat) << key;
  }
}

TEST_F(SceneAssetExportTest, TheExportWritesTheRenamedPlugInsIntoANewFileWhenNoneIsNamed) {
  read(R"({"type": "AssetHolder", "name": "relative", "params": {"file": "a/wood.png"}})");
  // Collecting comes before the export, because it is what puts the flat names into the plug-ins
  // that are then written.
  kldx::collectSceneAssets(job, list);
  // Left empty, this asks for a new file, and the call fills in the path it chose.
  KUtils::CharString output;
  ASSERT_TRUE(kldx::exportSceneFile(job, output, nullptr));
  ASSERT_NE(output.ptr(), nullptr);
  const fs::path written(output.ptr());
  // std::filesystem gives "/tmp" as the parent of "/tmp/", so taking the parent on the right drops
  // a trailing separator.
  EXPECT_EQ(written.parent_path(), fs::path(KUtils::getTempFolder()).parent_path());
  EXPECT_EQ(written.extension(), ".klscene");
  EXPECT_EQ(written.filename().string().rfind("scene_", 0), 0u);
  EXPECT_TRUE(log.contains("Scene export success. Output location: " + written.string() + "\n"));

  // Reads the written file into a second scene, so the check covers what is on disk and not the
  // parameters still in memory.
  KUtils::KeloScene back(plugins_.get(), nullptr, 0);
  ASSERT_FALSE(back.readFile(output.ptr(), nullptr, 1, nullptr)) << back.getLastError().message;
  auto* holder = dynamic_cast<KUtils::KeloPlugin*>(back.findPlugin("relative"));
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(std::string(holder->getParameterList()->getParam("file")->getString(0, 0.0)),
            flatName(at("a/wood.png").c_str()));
  back.freeMem();
  fs::remove(written);

  // A named output is written where it says and kept.
  KUtils::CharString named(at("out.klscene").c_str());
  // The job can be exported again, since an export does not release its scene.
  EXPECT_TRUE(kldx::exportSceneFile(job, named, nullptr));
  EXPECT_EQ(std::string(named.ptr()), at("out.klscene"));
  EXPECT_TRUE(fs::is_regular_file(at("out.klscene")));
}

TEST_F(SceneAssetExportTest, NoSceneOrAnUnwritableOutputFails) {
  // No scene has been read yet, so the job has none. The call fails before it chooses an output
  // name or logs anything.
  KUtils::CharString output;
  EXPECT_FALSE(kldx::exportSceneFile(job, output, nullptr));
  EXPECT_EQ(output.ptr(), nullptr);
  EXPECT_TRUE(log.texts().empty());

  read(R"({"type": "AssetHolder", "name": "x"})");
  // Missing parent folders are not created, so the write fails. Unlike the case above, this
  // failure is logged with the path.
  KUtils::CharString unwritable(at("no/such/folder/out.klscene").c_str());
  EXPECT_FALSE(kldx::exportSceneFile(job, unwritable, nullptr));
  EXPECT_TRUE(log.contains("Scene export failed. Output location: " + at("no/such/folder/out.klscene") + "\n"));
}

TEST_F(SceneAssetExportTest, FilesExistWhenSomethingOtherThanAFolderIsThere) {
  EXPECT_TRUE(kldx::fileExists(at("a/wood.png").c_str()));
  EXPECT_FALSE(kldx::fileExists(at("a").c_str()));
  EXPECT_FALSE(kldx::fileExists(at("a/none.png").c_str()));
  EXPECT_FALSE(kldx::fileExists(""));
  // Devices are not uploaded: reading one would never end.
  EXPECT_FALSE(kldx::fileExists("/dev/zero"));
  EXPECT_FALSE(kldx::fileExists(nullptr));
}

TEST_F(SceneAssetExportTest, ReleaseHandsAnOwnedCopyToTheDeletionThreadAndLeavesABorrowedOne) {
  read(R"({"type": "AssetHolder", "name": "x"})");
  // Borrowed: the scene stays its owner's.
  job.release();
  EXPECT_EQ(job.scene, nullptr);
  EXPECT_EQ(job.scenePath.ptr(), nullptr);
  // The job has dropped its pointer, but the plug-in can still be found through the owner, so the
  // scene was not deleted.
  EXPECT_NE(scene_->findPlugin("x"), nullptr);
  EXPECT_FALSE(log.contains("Deleting scene asynchronously...\n"));

  // Owned: deleted (here, without a thread pool) and counted out again.
  kldx::SceneHubData core;
  PluginManager* local = KUtils::newLocalPluginManager(plugins_.get());
  // Unlike the fixture's job, which is given just a scene and a path, this one also names a
  // SceneHubData, where its pending deletion is counted.
  kldx::SceneExportJob owned{KUtils::keloNewDefaultKeloScene(nullptr, local, nullptr, 0, nullptr), &core, "s.klscene"};
  ASSERT_NE(owned.scene, nullptr);
  owned.release();
  EXPECT_EQ(owned.scene, nullptr);
  EXPECT_TRUE(log.contains("Deleting scene asynchronously...\n"));
  EXPECT_EQ(core.pendingDeletions.load(), 0);
}

}  // namespace
