// The environment fog's gizmo in the window on a private X display: with a
// tool chosen from the tool bar, the viewport shows the edges of the fog's
// mesh box the camera stands in, right up to the eye, over the image.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include "gui/widgets/render/viewport_widget.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// A camera at the origin inside a fog gizmo's box that reaches 6 units
// ahead of it and 4 behind, under a plain black environment.
constexpr const char* kFogBoxScene = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}, "fov": 1.2}},
{"type": "GeomStaticMesh", "name": "box_mesh", "params": {"vertices": {"vectors": [[-3, -2, -6], [3, -2, -6], [3, 2, -6], [-3, 2, -6], [-3, -2, 4], [3, -2, 4], [3, 2, 4], [-3, 2, 4]]},
  "faces": {"ints": [0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1, 3, 2, 6, 3, 6, 7, 0, 3, 7, 0, 7, 4, 1, 5, 6, 1, 6, 2]}}},
{"type": "EnvFogMeshGizmo", "name": "box_gizmo", "params": {"geometry": {"plugin": "box_mesh"}}},
{"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "gizmos": {"plugins": ["box_gizmo"]}, "distance": 1000}},
{"type": "SettingsEnvironment", "name": "environment", "params": {"bg_color": {"color": [0, 0, 0]}, "environment_volume": {"plugins": ["fog"]}}}
]})";

class WindowFogGizmoTest : public WindowAppTest {
 protected:
  // The tool bar's button of the action named `text`.
  QToolButton* toolButton(const QString& text) const {
    for (QToolButton* button : window->findChildren<QToolButton*>())
      if (button->defaultAction() && button->defaultAction()->text() == text && button->isVisible()) return button;
    return nullptr;
  }
  // Pixels of the presented frame in the fog gizmos' blue (scaled to the
  // viewport, so partly covered) that were not that colour in `before`.
  static int newFogBluePixels(const QImage& before, const QImage& after) {
    const auto fogBlue = [](QRgb p) {
      return qBlue(p) > 100 && qBlue(p) > 2 * qRed(p) && 2 * qGreen(p) > 3 * qRed(p) && qBlue(p) > qGreen(p);
    };
    int count = 0;
    for (int y = 0; y < after.height() && y < before.height(); ++y)
      for (int x = 0; x < after.width() && x < before.width(); ++x)
        count += fogBlue(after.pixel(x, y)) && !fogBlue(before.pixel(x, y));
    return count;
  }
  QTemporaryDir sceneFolder;
};

TEST_F(WindowFogGizmoTest, ChoosingAToolShowsTheFogGizmosEdgesAroundTheCamera) {
  const QString path = sceneFolder.filePath(QStringLiteral("fog_box.klscene"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(kFogBoxScene);
  file.close();
  chooseFile(path);
  trigger("File", "Open Scene...");
  runFor(400);
  // A copy of its own: the presented frame's image is written over by the
  // next frames.
  const QImage before = window->viewport()->frame().copy();
  ASSERT_FALSE(before.isNull());
  QToolButton* select = toolButton(QStringLiteral("Select"));
  ASSERT_TRUE(select);
  clickOn(*select);
  // The far face's rectangle and the edges out to the corners, a line of
  // pixels each, in one of the next presented frames.
  int drawn = 0;
  const QDeadlineTimer deadline(8000);
  QImage after;
  do {
    runFor(100);
    after = window->viewport()->frame().copy();
    drawn = newFogBluePixels(before, after);
  } while (drawn <= after.width() && !deadline.hasExpired());
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  after.save(QString(PELLORN_SHOTS_DIR) + "/window_fog_gizmo_box.png");
  EXPECT_GT(drawn, after.width()) << "the fog gizmo's edges show";
}

}  // namespace
