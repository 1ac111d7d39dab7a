// USD shots opened in the window on a private X display, their paths typed
// into the file dialog: three instanceable references to one model, whose
// mesh Scene Stats counts once and its three instances, now that one
// instancer places the prototype's mesh (a copy lost or counted as a mesh
// of its own shows here), each instance where its own translate puts it in
// the view; a stage declaring a
// hundred million frames, which opens within seconds.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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
  // Writes `shot` into `folder` and opens it through File > Open Scene, its
  // path typed into the dialog's name field as a user types it; the file's
  // contents, when they show (the first time a process opens a file), are
  // closed with their button.
  void openShot(const QTemporaryDir& folder, const QByteArray& shot) {
    const QString scene = folder.filePath("shot.usda");
    QFile file(scene);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(shot);
    file.close();
    answerNextModal([&scene](QWidget& modal) {
      auto* files = qobject_cast<QFileDialog*>(&modal);
      ASSERT_TRUE(files) << modal.metaObject()->className();
      ASSERT_TRUE(QTest::qWaitFor([files] { return QApplication::activeWindow() == files; }, 5000))
          << "the file dialog did not come to the front";
      answerNextModal([](QWidget& contents) {
        if (auto* dialog = qobject_cast<TirselFileDependenciesDialog*>(&contents)) dialog->closeButton->click();
      });
      QWidget* focus = QApplication::focusWidget();
      ASSERT_TRUE(qobject_cast<QLineEdit*>(focus)) << (focus ? focus->metaObject()->className() : "no focus");
      QTest::keyClicks(focus, scene);
      QTest::keyClick(focus, Qt::Key_Return);
    });
    trigger("File", "Open Scene...");
    runFor(300);
  }
  // Whether the view, within `ms`, shows a grey crate at each of `shown`
  // (fractions of its width, on a row just above the horizon) and the blue
  // sky at each of `empty`.
  bool viewShows(const std::vector<double>& shown, const std::vector<double>& empty, int ms) {
    const auto blueness = [](const QImage& frame, double x) {
      const QRgb c = frame.pixel(std::clamp(int(x * frame.width()), 0, frame.width() - 1), frame.height() * 42 / 100);
      return qBlue(c) - qRed(c);
    };
    const auto matches = [&](const QImage& frame) {
      if (frame.isNull()) return false;
      return std::all_of(shown.begin(), shown.end(), [&](double x) { return blueness(frame, x) < 25; }) &&
             std::all_of(empty.begin(), empty.end(), [&](double x) { return blueness(frame, x) > 25; });
    };
    const QDeadlineTimer deadline(ms);
    while (!matches(window->viewport()->frame()) && !deadline.hasExpired()) runFor(100);
    return matches(window->viewport()->frame());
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
    // A camera ten metres in front, the crates across its view.
    QByteArray shot =
        "#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n)\n\n"
        "def Camera \"Cam\"\n{\n    float focalLength = 35\n    float horizontalAperture = 36\n"
        "    float verticalAperture = 24\n    float2 clippingRange = (0.1, 1000)\n"
        "    double3 xformOp:translate = (0, -10, 0)\n    float3 xformOp:rotateXYZ = (90, 0, 0)\n"
        "    uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateXYZ\"]\n}\n\n"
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
    // Each instance stands where its own translate puts it: left, middle and
    // right of the view, the background between them.
    EXPECT_TRUE(viewShows({0.12, 0.5, 0.88}, {0.31, 0.69}, 20000)) << "the crates are not where the file puts them";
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
