// A converted scene exported for a review session through the scene's own
// exporter: the files its plug-ins name come with it under flat names, and
// the exported file reads back naming them so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kelo/scene.h"
#include "kldx/convert/export/scene_asset_export.h"
#include "kutils/strings/string_builder.h"
#include "scene_file_fixture.h"

namespace {

class SessionSceneExportTest : public kldx_test::SceneFileTest {};

// Of the two files the scene names, only looks/grade.cube is written to disk. The export must
// therefore upload one file, rename it in the exported scene, and leave the other reference as it
// was.
TEST_F(SessionSceneExportTest, AConvertedSceneGoesOutWithItsFilesUnderFlatNames) {
  std::filesystem::create_directories(folder / "looks");
  write("looks/grade.cube", "LUT_3D_SIZE 2");
  const std::string path = writeScene("session.klscene", R"(
    {"type": "TexLut", "name": "grade", "params": {"file": "looks/grade.cube"}},
    {"type": "TexLut", "name": "lost", "params": {"file": "looks/none.cube"}})");
  ASSERT_FALSE(open(path));
  auto asset = std::make_shared<kldx::Scene::LoadedAsset>(hub);
  asset->path = path.c_str();
  asset->assetType = 1;
  // The test makes the asset by hand and sets it as the scene's own before the export, with the
  // path of the file just written.
  scene->sceneAsset = asset;

  kldx::DalmoCreateSessionRequest request;
  ASSERT_TRUE(scene->sessionExport.exportForDalmoSession(request));
  waitForDeletions();
  const std::string lut = (folder / "looks/grade.cube").string();
  KUtils::StringBuilder flat;
  // The expected name is made from the full path, not from the relative one in the scene text,
  // since the full path is what the request lists.
  kldx::makeFlatAssetName(lut.c_str(), flat);
  ASSERT_EQ(request.fileCount(), 1u);
  EXPECT_EQ(request.files->at(0).path, lut);
  EXPECT_EQ(request.files->at(0).name, flat.ptr());
  EXPECT_EQ(request.sceneName, "session.klscene");
  ASSERT_FALSE(request.output.empty());
  EXPECT_EQ(request.scenePath, request.output);

  // Reading into a separate scene checks what was really written to the output file, not what the
  // first scene holds in memory.
  KUtils::KeloScene back(plugins.get(), nullptr, 0);
  ASSERT_FALSE(back.readFile(request.output.c_str(), nullptr, 1, nullptr)) << back.getLastError().message;
  // A missing plug-in, parameter or string gives an empty text, so the comparison below fails with
  // a readable message instead of a null access.
  const auto file = [&](const char* name) {
    auto* plugin = dynamic_cast<KUtils::KeloPlugin*>(back.findPlugin(name));
    KUtils::KeloPluginParameter* param = plugin ? plugin->getParameterList()->getParam("file") : nullptr;
    const char* text = param ? param->getString(0, 0.0) : nullptr;
    return std::string(text ? text : "");
  };
  EXPECT_EQ(file("grade"), flat.ptr());
  EXPECT_EQ(file("lost"), "looks/none.cube");
  back.freeMem();
  std::filesystem::remove(request.output);
}

// Files the scene names outside its own folders (a private key, anything
// of the home folder) are not uploaded: they are listed for the user.
TEST_F(SessionSceneExportTest, FilesOutsideTheScenesFoldersAreWithheld) {
  std::filesystem::create_directories(folder / "looks");
  write("looks/grade.cube", "LUT_3D_SIZE 2");
  // A sibling whose name begins with the scene folder's: beside a folder "abc" it is
  // "abc_private". A plain comparison of leading characters would take it to be inside.
  const std::filesystem::path outside = folder.parent_path() / (folder.filename().string() + "_private");
  std::filesystem::create_directories(outside);
  {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // export.
    std::ofstream(outside / "id_key.cube") << "LUT_3D_SIZE 2";
  }
  std::filesystem::create_symlink(outside, folder / "linked");
  // One file inside the folder, and one outside reached in three ways: by its absolute path, by
  // climbing with "..", and through the link. All of these exist, so none can be left out merely
  // for being missing.
  const std::string path = writeScene("session.klscene", R"(
    {"type": "TexLut", "name": "grade", "params": {"file": "looks/grade.cube"}},
    {"type": "TexLut", "name": "key", "params": {"file": ")" + (outside / "id_key.cube").string() + R"("}},
    {"type": "TexLut", "name": "up", "params": {"file": "looks/../../)" + outside.filename().string() + R"(/id_key.cube"}},
    {"type": "TexLut", "name": "link", "params": {"file": "linked/id_key.cube"}})");
  ASSERT_FALSE(open(path));
  auto asset = std::make_shared<kldx::Scene::LoadedAsset>(hub);
  asset->path = path.c_str();
  asset->assetType = 1;
  scene->sceneAsset = asset;

  kldx::DalmoCreateSessionRequest request;
  ASSERT_TRUE(scene->sessionExport.exportForDalmoSession(request));
  waitForDeletions();
  ASSERT_EQ(request.fileCount(), 1u);
  EXPECT_EQ(request.files->at(0).path, (folder / "looks/grade.cube").string());
  // The three references lead to one file, and the test leaves open how many entries they make.
  EXPECT_GE(request.withheldFiles.size(), 1u);
  for (const auto& file : request.withheldFiles) EXPECT_NE(file.path.find("id_key.cube"), std::string::npos);
  EXPECT_TRUE(log.contains("Review session: " + (outside / "id_key.cube").string() +
                           " lies outside the scene's folders and is not uploaded.\n"))
      << ::testing::PrintToString(log.texts());
  std::filesystem::remove(request.output);
  // This folder lies beside the scene folder, not in it, so it is removed separately.
  std::filesystem::remove_all(outside);
}

}  // namespace
