// USD shots opened in the window on a private X display: three instanceable
// references to one model, whose mesh Scene Stats counts once and its three
// instances, now that one instancer places the prototype's mesh (a copy
// lost or counted as a mesh of its own shows here); a stage declaring a
// hundred million frames, which opens within seconds.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "gui/dialogs/file_dependencies_dialog.h"
#include "gui/dialogs/scene_stats_dialog.h"
#include "experimental_features_fixture.h"
#include "window_app_fixture.h"

namespace {

// The figures of Scene Stats' geometry, as it shows them.
struct SceneCounts {
  long long uniqueMeshes = -1, instancedMeshes = -1, uniqueTriangles = -1, instancedTriangles = -1;
};

class WindowUsdInstancingTest : public WithExperimentalFeatures<WindowAppTest> {
 protected:
  TirselSceneStatsDialog* shownStats() const {
    for (TirselSceneStatsDialog* dialog : window->findChildren<TirselSceneStatsDialog*>())
      if (dialog->isVisible()) return dialog;
    return nullptr;
  }
  // Each "Name: 1,234" line of the geometry figures.
  static SceneCounts counts(const TirselSceneStatsDialog& stats) {
    SceneCounts read;
    const std::pair<const char*, long long*> lines[] = {{"Unique meshes: ", &read.uniqueMeshes},
                                                        {"Instanced meshes: ", &read.instancedMeshes},
                                                        {"Unique triangles: ", &read.uniqueTriangles},
                                                        {"Instanced triangles: ", &read.instancedTriangles}};
    for (const QString& line : stats.geometryLabel->text().split(QLatin1Char('\n')))
      for (const auto& [name, value] : lines)
        if (line.startsWith(QLatin1String(name))) *value = line.mid(int(std::strlen(name))).remove(QLatin1Char(',')).toLongLong();
    return read;
  }
  // Writes `shot` into `folder` and opens it through File > Open Scene; the
  // file's contents, when they show (the first time a process opens a
  // file), are closed with their button.
  void openShot(const QTemporaryDir& folder, const QByteArray& shot) {
    const QString scene = folder.filePath("shot.usda");
    QFile file(scene);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(shot);
    file.close();
    answerNextModal([&scene](QWidget& modal) {
      auto* files = qobject_cast<QFileDialog*>(&modal);
      ASSERT_TRUE(files) << modal.metaObject()->className();
      answerNextModal([](QWidget& contents) {
        if (auto* dialog = qobject_cast<TirselFileDependenciesDialog*>(&contents)) dialog->closeButton->click();
      });
      files->selectFile(scene);
      QMetaObject::invokeMethod(files, "accept");
    });
    trigger("File", "Open Scene...");
    runFor(300);
  }
  // Scene Stats' figures once it counts `instanced` meshes, within `ms`;
  // null when it does not show.
  TirselSceneStatsDialog* statsCounting(long long instanced, int ms, SceneCounts& after) {
    trigger("File", "Scene Stats...");
    const QDeadlineTimer counted(ms);
    TirselSceneStatsDialog* stats = nullptr;
    for (; !counted.hasExpired(); runFor(100)) {
      stats = shownStats();
      if (stats && (after = counts(*stats)).instancedMeshes == instanced) break;
    }
    return stats;
  }
};

TEST_F(WindowUsdInstancingTest, SceneStatsCountsOneMeshForThreeInstancesOfAModel) {
  EXPECT_IN_FRESH_PROCESS(passes([&] {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QByteArray shot =
        "#usda 1.0\n(\n    upAxis = \"Z\"\n)\n\n"
        "over \"Models\"\n{\n    def Xform \"Crate\"\n    {\n        def Mesh \"Box\"\n        {\n"
        "            uniform token subdivisionScheme = \"none\"\n"
        "            point3f[] points = [(-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1), (-1, -1, 1), (1, -1, 1), "
        "(1, 1, 1), (-1, 1, 1)]\n"
        "            int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]\n"
        "            int[] faceVertexIndices = [0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7]\n"
        "        }\n    }\n}\n\n";
    for (const char* x : {"-4", "0", "4"})
      shot += QByteArray("def Xform \"Crate") + (x[0] == '-' ? "Left" : x[0] == '0' ? "Middle" : "Right") +
              "\" (\n    instanceable = true\n    references = </Models/Crate>\n)\n{\n"
              "    double3 xformOp:translate = (" + x + ", 0, 0)\n    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n\n";
    openShot(folder, shot);
    // One unique mesh, of the box's twelve triangles, placed three times:
    // Scene Stats counts the scene's own geometry only.
    SceneCounts after;
    TirselSceneStatsDialog* stats = statsCounting(3, 20000, after);
    ASSERT_TRUE(stats) << "Scene Stats did not show";
    const std::string shown = stats->geometryLabel->text().toStdString();
    EXPECT_EQ(after.instancedMeshes, 3) << shown;
    EXPECT_EQ(after.instancedTriangles, 36) << shown;
    EXPECT_EQ(after.uniqueMeshes, 1) << shown;
    EXPECT_EQ(after.uniqueTriangles, 12) << shown;
  }));
}

// A nine-line stage declaring a hundred million frames for one moving
// box: the load keys the two times its translate holds samples at, so
// within seconds the window answers its menus and Scene Stats counts the
// box (Hydra synced every frame, the status stayed at 0 % and the menus
// stopped answering).
TEST_F(WindowUsdInstancingTest, AStageDeclaringAHundredMillionFramesOpensWithinSeconds) {
  EXPECT_IN_FRESH_PROCESS(passes([&] {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    openShot(folder,
             "#usda 1.0\n(\n    endTimeCode = 100000000\n)\ndef Cube \"Box\"\n{\n"
             "    double3 xformOp:translate.timeSamples = { 0: (0, 0, 0), 100000000: (1, 0, 0) }\n"
             "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n");
    SceneCounts after;
    TirselSceneStatsDialog* stats = statsCounting(1, 10000, after);
    ASSERT_TRUE(stats) << "Scene Stats did not show";
    EXPECT_EQ(after.instancedMeshes, 1) << stats->geometryLabel->text().toStdString();
  }));
}

}  // namespace
