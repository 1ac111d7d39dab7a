// File > Import of a USD file in the window on a private X display, with
// the experimental features that make USD files scenes: before the file
// loads, a dialog lists the objects its preview shows and the layers and
// textures it needs, naming the layer that is not there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdlib>

#include "gui/dialogs/file_dependencies_dialog.h"
#include "gui/dialogs/scene_import_dialog.h"
#include "window_app_fixture.h"

namespace {

class WindowUsdImportTest : public WindowAppTest {
 protected:
  static void SetUpTestSuite() {
    // Read once per process, before the application reads it.
    ::setenv("KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1", 1);
    WindowAppTest::SetUpTestSuite();
  }
  static void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
};

TEST_F(WindowUsdImportTest, ImportingAUsdFileListsItsObjectsAndLayersAndNamesTheMissingOne) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString scene = folder.filePath("stage.usda");
  writeText(folder.filePath("ground.usda"), "#usda 1.0\n\ndef Xform \"Ground\"\n{\n}\n");
  writeText(scene, "#usda 1.0\n(\n    subLayers = [\n        @./ground.usda@,\n        @./lost_part.usda@\n    ]\n)\n\n"
                   "def Xform \"World\"\n{\n    def Shader \"Wood\"\n    {\n"
                   "        asset inputs:file = @./wood_<UDIM>.png@\n    }\n"
                   "    def Mesh \"Floor\"\n    {\n        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]\n"
                   "        int[] faceVertexCounts = [3]\n        int[] faceVertexIndices = [0, 1, 2]\n    }\n}\n");

  QStringList shown;
  bool closed = false;
  // The file dialog, the question of how to import (merge), then the
  // dependency list, read and closed with its button.
  const auto readDependencies = [&](QWidget& modal) {
    auto* dialog = qobject_cast<TirselFileDependenciesDialog*>(&modal);
    ASSERT_TRUE(dialog) << modal.metaObject()->className();
    for (int i = 0; i < dialog->rowList->count(); ++i) shown << dialog->rowList->item(i)->text();
    dialog->closeButton->click();
    closed = true;
  };
  const auto merge = [&](QWidget& modal) {
    answerNextModal(readDependencies);
    auto* question = qobject_cast<TirselImportKLsceneDialog*>(&modal);
    ASSERT_TRUE(question) << modal.metaObject()->className();
    for (QPushButton* button : question->findChildren<QPushButton*>())
      if (button->text() == QStringLiteral("Import")) return button->click();
    FAIL() << "no Import button";
  };
  answerNextModal([&](QWidget& modal) {
    auto* files = qobject_cast<QFileDialog*>(&modal);
    ASSERT_TRUE(files) << modal.metaObject()->className();
    answerNextModal(merge);
    files->selectFile(scene);
    QMetaObject::invokeMethod(files, "accept");
  });
  trigger("File", "Import...");
  runFor(100);

  ASSERT_TRUE(closed) << "no dependency list was shown";
  ASSERT_EQ(shown.size(), 4) << shown.join(QLatin1Char('\n')).toStdString();
  // The preview's objects: the mesh (the transform and the shader make none).
  EXPECT_EQ(shown[0], QStringLiteral("Object: /World/Floor (Mesh)"));
  EXPECT_TRUE(shown[1].startsWith(QStringLiteral("Layer: "))) << shown[1].toStdString();
  EXPECT_TRUE(shown[1].endsWith(QStringLiteral("ground.usda"))) << shown[1].toStdString();
  EXPECT_TRUE(shown[2].endsWith(QStringLiteral("lost_part.usda (missing)"))) << shown[2].toStdString();
  // A tiled texture names many files: listed, not looked up.
  EXPECT_TRUE(shown[3].startsWith(QStringLiteral("Asset: "))) << shown[3].toStdString();
  EXPECT_TRUE(shown[3].endsWith(QStringLiteral("wood_<UDIM>.png"))) << shown[3].toStdString();
}

}  // namespace
