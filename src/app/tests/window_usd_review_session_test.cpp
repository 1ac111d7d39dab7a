// Opening a USD file in the window on a private X display and creating a
// review session for it: the opening lists what the file holds (File
// Contents), and the scene goes to the session server as a USD layer holding
// the stage's prims (the stage the USD provider's export reads), not as a
// renderer scene file.
#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QTreeWidget>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <string>

#include "gui/dialogs/file_dependencies_dialog.h"
#include "window_review_session_fixture.h"

namespace {

class WindowUsdReviewSessionTest : public WindowReviewSessionTest {
 protected:
  static void SetUpTestSuite() {
    // Read once per process, before the application reads it: USD files
    // open as scenes.
    ::setenv("KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1", 1);
    WindowReviewSessionTest::SetUpTestSuite();
  }
};

TEST_F(WindowUsdReviewSessionTest, AnOpenedUsdFileListsItsContentsAndItsSessionUploadsTheStageAsAUsdLayer) {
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
}

}  // namespace
