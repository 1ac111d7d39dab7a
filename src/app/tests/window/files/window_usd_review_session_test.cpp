// Opening a USD file in the window on a private X display and creating a
// review session for it: the opening lists what the file holds (File
// Contents), and the scene goes to the session server as a USD layer holding
// the stage's prims (the stage the USD provider's export reads), not as a
// renderer scene file.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTreeWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "gui/dialogs/file_dependencies_dialog.h"
#include "experimental_features_fixture.h"
#include "window_review_session_fixture.h"

namespace {

using WindowUsdReviewSessionTest = WithExperimentalFeatures<WindowReviewSessionTest>;

TEST_F(WindowUsdReviewSessionTest, AnOpenedUsdFileListsItsContentsAndItsSessionUploadsTheStageAsAUsdLayer) {
  EXPECT_IN_FRESH_PROCESS(passes([&] {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString scene = scratch.filePath(QStringLiteral("yard.usda"));
    // The mesh sits in a layer of its own: the upload is the composed stage.
    {
      QFile part(scratch.filePath(QStringLiteral("shed.usda")));
      ASSERT_TRUE(part.open(QIODevice::WriteOnly));
      part.write("#usda 1.0\n\ndef Xform \"Yard\"\n{\n    def Mesh \"Shed\"\n    {\n"
                 "        point3f[] points = [(0, 0, 0), (2, 0, 0), (2, 2, 0), (0, 2, 0)]\n"
                 "        int[] faceVertexCounts = [4]\n        int[] faceVertexIndices = [0, 1, 2, 3]\n    }\n}\n");
      QFile file(scene);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("#usda 1.0\n(\n    subLayers = [@./shed.usda@]\n)\n\n"
                 "def Xform \"Yard\"\n{\n    def Camera \"Gate\"\n    {\n    }\n}\n");
    }
    // Opening the file first lists what it holds: the mesh of the sublayer.
    QStringList contents;
    const auto readContents = [&](QWidget& modal) {
      auto* dialog = qobject_cast<TirselFileDependenciesDialog*>(&modal);
      ASSERT_TRUE(dialog) << modal.metaObject()->className();
      for (int i = 0; i < dialog->rowTree->topLevelItemCount(); ++i)
        contents << dialog->rowTree->topLevelItem(i)->text(0);
      dialog->closeButton->click();
    };
    ASSERT_NE(openSceneAndCreateSession(scene, readContents), nullptr);
    ASSERT_FALSE(contents.isEmpty()) << "opening showed no File Contents";
    EXPECT_EQ(contents[0], QStringLiteral("Object: /Yard/Shed (Mesh), 2 of 2 triangles shown"))
        << contents.join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(messageArrives());
    ASSERT_TRUE(server->next<VS::CreateSession>());
    ASSERT_TRUE(server->respond(0, "send it"));
    ASSERT_TRUE(messageArrives());
    std::map<uint32_t, std::string> files;
    auto upload = server->next<VS::UploadScene>(&files);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->payload.scene_name(), "yard.usda");
    EXPECT_EQ(upload->payload.asset_count(), 0u);
    const std::string& layer = files[100];
    EXPECT_EQ(layer.rfind("#usda 1.0", 0), 0u) << layer;
    // Both layers' prims in one: the mesh of the sublayer and the camera.
    for (const char* prim : {"def Xform \"Yard\"", "def Mesh \"Shed\"", "def Camera \"Gate\"", "faceVertexIndices"})
      EXPECT_NE(layer.find(prim), std::string::npos) << prim << "\n" << layer;
    EXPECT_EQ(layer.find("subLayers"), std::string::npos) << layer;
  }));
}

// A texture the root layer names beside the scene, one a sublayer in a
// folder of its own names relative to itself, and one that is missing: the
// two files go to the server after the scene, each once it acknowledged the
// one before, and the layer names them by the names they were uploaded as.
TEST_F(WindowUsdReviewSessionTest, ASessionOfAUsdFileUploadsTheTexturesItsLayersNameUnderTheNamesTheLayerUses) {
  EXPECT_IN_FRESH_PROCESS(passes([&] {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    ASSERT_TRUE(QDir(scratch.path()).mkpath(QStringLiteral("textures")));
    ASSERT_TRUE(QDir(scratch.path()).mkpath(QStringLiteral("parts")));
    // Two small images of their own colours: the uploads carry their bytes.
    std::map<std::string, QByteArray> textures;
    for (const auto& [name, colour] : {std::pair{"wall.png", Qt::red}, std::pair{"roof.png", Qt::blue}}) {
      QImage image(2, 2, QImage::Format_RGB32);
      image.fill(colour);
      const QString path = scratch.filePath(QStringLiteral("textures/") + QString::fromLatin1(name));
      ASSERT_TRUE(image.save(path));
      QFile written(path);
      ASSERT_TRUE(written.open(QIODevice::ReadOnly));
      textures[name] = written.readAll();
    }
    const auto shader = [](const char* name, const char* file) {
      return QByteArray("    def Shader \"") + name +
             "\"\n    {\n        uniform token info:id = \"UsdUVTexture\"\n        asset inputs:file = @" + file +
             "@\n        float3 outputs:rgb\n    }\n";
    };
    {
      QFile part(scratch.filePath(QStringLiteral("parts/shed.usda")));
      ASSERT_TRUE(part.open(QIODevice::WriteOnly));
      part.write("#usda 1.0\n\ndef Material \"Roof\"\n{\n" + shader("RoofColour", "../textures/roof.png") + "}\n");
      QFile file(scratch.filePath(QStringLiteral("yard.usda")));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("#usda 1.0\n(\n    subLayers = [@./parts/shed.usda@]\n)\n\ndef Material \"Wall\"\n{\n" +
                 shader("WallColour", "./textures/wall.png") + shader("Stain", "./textures/gone.png") + "}\n");
    }
    const auto closeContents = [](QWidget& modal) {
      auto* dialog = qobject_cast<TirselFileDependenciesDialog*>(&modal);
      ASSERT_TRUE(dialog) << modal.metaObject()->className();
      dialog->closeButton->click();
    };
    ASSERT_NE(openSceneAndCreateSession(scratch.filePath(QStringLiteral("yard.usda")), closeContents), nullptr);
    ASSERT_TRUE(messageArrives());
    ASSERT_TRUE(server->next<VS::CreateSession>());
    ASSERT_TRUE(server->respond(0, "send it"));
    ASSERT_TRUE(messageArrives());
    std::map<uint32_t, std::string> sceneFiles;
    auto upload = server->next<VS::UploadScene>(&sceneFiles);
    ASSERT_TRUE(upload);
    ASSERT_EQ(upload->payload.asset_count(), 2u) << "the two textures that exist";
    const std::string& layer = sceneFiles[100];
    std::map<std::string, std::string> uploaded;
    for (uint32_t id = 1; id <= 2; ++id) {
      ASSERT_TRUE(server->acknowledge(id - 1));
      ASSERT_TRUE(messageArrives());
      std::map<uint32_t, std::string> files;
      auto asset = server->next<VS::UploadAsset>(&files);
      ASSERT_TRUE(asset);
      EXPECT_EQ(asset->payload.upload_id(), id);
      uploaded[asset->payload.name()] = files[102];
    }
    // The acknowledgement of the last one asks for nothing more.
    ASSERT_TRUE(server->acknowledge(2));
    runFor(300);
    EXPECT_TRUE(server->quietFor(std::chrono::milliseconds(5)));
    ASSERT_EQ(uploaded.size(), 2u);
    for (const auto& [file, bytes] : textures) {
      const auto sent = std::ranges::find_if(uploaded, [&file = file](const auto& entry) {
        return entry.first.size() > file.size() && entry.first.ends_with("_" + file);
      });
      ASSERT_NE(sent, uploaded.end()) << file;
      EXPECT_EQ(sent->second, bytes.toStdString()) << file;
      // The layer's value is the name the file was uploaded as.
      EXPECT_NE(layer.find("@" + sent->first + "@"), std::string::npos) << sent->first << "\n" << layer;
      EXPECT_EQ(layer.find("textures/" + file), std::string::npos) << layer;
    }
    // The missing file keeps its path, and is not uploaded.
    EXPECT_NE(layer.find("gone.png"), std::string::npos) << layer;
  }));
}

}  // namespace
