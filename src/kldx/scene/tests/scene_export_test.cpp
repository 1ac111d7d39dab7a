/*
 * Runs the session export against real files in the temporary folder, with a fake exporter
 * standing in for the real one. The fake records the path and plug-in count it was given and
 * returns a result the test chooses. Each test sets a scene file as the loaded asset, calls the
 * export, then checks the request and the log, where handovers to the deletion thread are counted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelo/scene.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/scene.h"
#include "render_log_capture.h"
#include "scene_fixture.h"

namespace {

class FakeExporter final : public kldx::SceneExporter {
 public:
  // The list is shared with whoever passed it, so the entry added during the export can be seen
  // through the request's own file list.
  void setFileList(std::shared_ptr<std::vector<kldx::DalmoCreateSessionRequest::File>> list) override {
    files = std::move(list);
  }
  bool exportScene(KUtils::KeloScene* scene, const char* path, kldx::SceneHubData&, std::string& output,
                   const std::function<void(const char*)>&) override {
    scenePath = path;
    exportedPlugins = scene->getNumPlugins();
    // A file beside the scene, which the session may have.
    if (files) files->push_back({(std::filesystem::path(path).parent_path() / "maps/wood.png").string(), "wood.png"});
    output = "exported";
    return succeeds;
  }
  std::shared_ptr<std::vector<kldx::DalmoCreateSessionRequest::File>> files;
  // Starts at -1 so that an export that never ran differs from a scene with no plug-ins, which
  // gives 0.
  int exportedPlugins = -1;
  std::string scenePath;
  bool succeeds = true;
};

class SceneExport : public kldx_test::SceneTest {
 protected:
  // Asset type 1 is the one the export accepts here; the first test passes 2 to have it refused.
  void useSceneFile(const std::string& path, int32_t assetType = 1) {
    auto asset = std::make_shared<kldx::Scene::LoadedAsset>(hub);
    asset->path = path.c_str();
    asset->assetType = assetType;
    scene->sceneAsset = asset;
  }
  int handedOver(const kldx_test::LogCapture& log) {
    int n = 0;
    for (const std::string& text : log.texts()) n += text == "Deleting scene asynchronously...\n";
    return n;
  }
  std::string writeScene(const std::string& name) {
    const std::string path = ::testing::TempDir() + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path) << R"({"format": "klscene", "version": 1, "plugins": []})";
    return path;
  }

  FakeExporter exporter;
};

TEST_F(SceneExport, WithoutAMainSceneFileNothingIsExported) {
  kldx::Scene& s = makeScene();
  s.sessionExport.exporter = &exporter;
  // For -1 no asset is set at all, and for 2 there is an asset of the wrong type; both must give
  // the same message and create no renderer scene.
  for (const int32_t type : {-1, 2}) {
    SCOPED_TRACE(type);
    if (type >= 0) useSceneFile("/tmp/mesh.klmesh", type);
    kldx_test::LogCapture log;
    kldx::DalmoCreateSessionRequest request;
    EXPECT_FALSE(s.sessionExport.exportForDalmoSession(request));
    EXPECT_TRUE(log.contains("Scene missing or asset type is not klscene.\n"));
    EXPECT_EQ(handedOver(log), 0);
    EXPECT_FALSE(request.files);
  }
}

// Every renderer scene the export makes goes to the deletion thread once,
// whether it was read and exported or not.
TEST_F(SceneExport, EveryRendererSceneItMakesIsDeletedOnce) {
  struct Case {
    const char* name;
    bool fileExists;
    bool exportSucceeds;
    bool result;
  };
  const Case cases[] = {{"exported", true, true, true},
                        {"export fails", true, false, false},
                        {"unreadable", false, true, false}};
  kldx::Scene& s = makeScene();
  s.sessionExport.exporter = &exporter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The unreadable case names a file that is never written, so reading fails before the exporter
    // can matter.
    const std::string path = c.fileExists ? writeScene("session_scene.klscene") : ::testing::TempDir() + "none.klscene";
    useSceneFile(path);
    exporter.succeeds = c.exportSucceeds;
    kldx_test::LogCapture log;
    kldx::DalmoCreateSessionRequest request;
    std::vector<std::string> progress;
    EXPECT_EQ(s.sessionExport.exportForDalmoSession(request, [&](const char* text) { progress.push_back(text); }),
              c.result);
    waitForDeletions();
    EXPECT_EQ(handedOver(log), 1);
    // Progress is reported once even when the file can't be read.
    EXPECT_EQ(progress, std::vector<std::string>{"exporting"});
    // A failed export logs the same message as a failed read, so the text alone doesn't tell the
    // two apart.
    EXPECT_EQ(log.contains("Reading scene " + path + " failed.\n"), !c.result);
    if (c.result) {
      EXPECT_EQ(request.sceneName, "session_scene.klscene");
      ASSERT_TRUE(request.files);
      // The one entry is the texture path the fake adds; the scene file itself is not in the list.
      EXPECT_EQ(request.files->size(), 1u);
      EXPECT_EQ(request.output, "exported");
      EXPECT_EQ(exporter.exportedPlugins, 0);
      EXPECT_EQ(exporter.scenePath, path);
    }
  }
}

TEST_F(SceneExport, TheFileNameFollowsEitherKindOfSeparator) {
  kldx::Scene& s = makeScene();
  s.sessionExport.exporter = &exporter;
  // On POSIX systems a backslash is an ordinary character, so this is a single file in the
  // temporary folder, yet the request's name must start after the backslash.
  const std::string path = writeScene("mixed\\part.klscene");
  useSceneFile(path);
  kldx::DalmoCreateSessionRequest request;
  ASSERT_TRUE(s.sessionExport.exportForDalmoSession(request));
  EXPECT_EQ(request.sceneName, "part.klscene");
  waitForDeletions();
}

}  // namespace
