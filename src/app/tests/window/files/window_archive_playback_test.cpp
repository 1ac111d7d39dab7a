// An Alembic archive plays on the window's timeline: opened from the File
// menu, the Play button, clicked, moves the archive's cube across the
// viewport as its samples do, stops at the file's last frame, and clicked
// again starts from the first; named by a scene of 24 or 30 frames a
// second, a click on the time bar shows the sample of the time clicked.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "anim/animation_group.h"
#include "gui/animation_bar.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "sweeping_cube_archive.h"
#include "window_archive_playback_fixture.h"

namespace {

TEST_F(WindowArchivePlaybackTest, PlayMovesAnOpenedArchiveToItsLastFrameAndAgainFromItsFirst) {
  // Half a second of samples, 30 a second.
  const QString abc = dir.filePath("sweep.abc");
  ASSERT_TRUE(sweeping_cube::write(abc.toStdString(), 16, 30.0));
  chooseFile(abc);
  trigger("File", "Open Scene...");
  ASSERT_TRUE(runUntil([this] {
    const double x = cubeColumn();
    return x > 0.0 && x < 0.35;
  })) << "the cube of the first frame, on the left: " << cubeColumn();
  EXPECT_NEAR(app->animationTracks().root->duration(), 0.5, 1e-6) << "the file's frames are the timeline";

  QToolButton* play = playButton();
  ASSERT_TRUE(play);
  AnimationBar& bar = *window->animationControls();
  const QAction* action = bar.playAction();
  // At a twentieth of the speed the half second plays over ten, long enough
  // for a slow build on a loaded machine to show frames on the way.
  typeInto(*bar.speedBox(), QStringLiteral("0.05"));
  ASSERT_NEAR(bar.speedBox()->value(), 0.05, 1e-9);
  clickOn(*play);
  EXPECT_EQ(action->text(), QStringLiteral("Pause"));
  // The cube crosses the picture while the timeline plays, and stands where
  // the last sample puts it once the timeline has stopped at its end.
  double onTheWay = 0.0;
  ASSERT_TRUE(runUntil([&] {
    const double x = cubeColumn();
    if (x > 0.35 && x < 0.65) onTheWay = x;
    return action->text() == QStringLiteral("Play");
  })) << "the timeline stops at its end";
  EXPECT_GT(onTheWay, 0.35) << "the cube was seen between its first and last places";
  EXPECT_TRUE(runUntil([this] { return cubeColumn() > 0.65; })) << cubeColumn();

  // Play again starts from the first frame: the cube comes back on the left.
  clickOn(*play);
  EXPECT_EQ(action->text(), QStringLiteral("Pause"));
  EXPECT_TRUE(runUntil([this] {
    const double x = cubeColumn();
    return x > 0.0 && x < 0.35;
  })) << cubeColumn();
}

// A scene of `fps` frames a second whose frames span the half second of
// "sweep.abc" beside it, drawing its cube from (0, 150, 1000), so that it
// stands below the middle of the picture.
QByteArray sweepSceneAt(int fps) {
  const QString text = QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "SettingsOutput", "name": "output", "params": {"frames_per_second": %1, "frames": {"list": [{"list": [0, %2]}]}}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,150,1000]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.2, 0.2, 0.2]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "GeomMeshFile", "name": "sweep", "params": {"file": "sweep.abc"}},
{"type": "Node", "name": "cube", "params": {"geometry": {"plugin": "sweep"}, "material": {"plugin": "grey"}, "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}}
]})");
  return text.arg(fps).arg(fps / 2).toUtf8();
}

class WindowArchiveRateTest : public WindowArchivePlaybackTest, public testing::WithParamInterface<int> {
 protected:
  // Where the cube stands once it has left `movedFrom` (when given) and
  // the picture has stopped changing (-1 when it does not within a few
  // seconds). The same place twice counts only when a frame was rendered
  // in between, or when none has been for two seconds (the view has
  // converged): on a loaded machine the frames before a click may go on
  // accumulating for a while, and two looks both see them.
  double settledColumn(double movedFrom = -1.0) {
    double last = -2.0;
    uint32_t lastSamples = app->lastRenderStats().samples;
    int unchangedLooks = 0;
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
      runFor(400);
      const double x = cubeColumn();
      const uint32_t samples = app->lastRenderStats().samples;
      unchangedLooks = samples == lastSamples ? unchangedLooks + 1 : 0;
      const bool rendered = samples != lastSamples || unchangedLooks >= 5;
      const bool moved = movedFrom < 0.0 || std::abs(x - movedFrom) > 0.02;
      if (x >= 0.0 && moved && std::abs(x - last) < 0.002 && rendered) return x;
      last = x;
      lastSamples = samples;
    }
    return -1.0;
  }
  // Clicks the time bar of the timeline at `share` of its width; the
  // timeline's time then.
  double clickTimeBar(double share) {
    TirselAnimationEditor& editor = *window->animationEditor();
    const QRect bar = editor.region(TirselAnimationEditor::RegionTimeBar).rect;
    clickOn(editor, QPoint(bar.left() + static_cast<int>(share * (bar.width() - 1)), bar.center().y()));
    return app->animationTracks().root->time();
  }
};

// The archive's samples are seconds whatever the scene's rate: at a clicked
// time the cube stands where the samples about that time put it. Its
// first and last places lie either side of the middle alike, so the place
// of sample k of 15 is first + (1 - 2 first) k / 15.
TEST_P(WindowArchiveRateTest, AClickOnTheTimeBarShowsTheArchivesSampleAtThatTime) {
  const int fps = GetParam();
  ASSERT_TRUE(sweeping_cube::write(dir.filePath("sweep.abc").toStdString(), 16, 30.0));
  const QString scene = dir.filePath("sweep.klscene");
  {
    QFile file(scene);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sweepSceneAt(fps));
  }
  chooseFile(scene);
  trigger("File", "Open Scene...");
  ASSERT_TRUE(runUntil([this] { return cubeColumn() >= 0.0; })) << "the cube is drawn";
  const Animation& root = *app->animationTracks().root;
  EXPECT_NEAR(root.duration(), 0.5, 1e-6) << "the scene's frames, in seconds";
  EXPECT_NEAR(root.fps(), fps, 1e-9);
  const double first = settledColumn();
  ASSERT_GT(first, 0.0);
  ASSERT_LT(first, 0.35);
  // Each click moves the cube on, so the picture shown before it is not taken for the new one.
  double shown = first;
  for (const double share : {0.35, 0.6, 0.85}) {
    SCOPED_TRACE(share);
    const double time = clickTimeBar(share);
    ASSERT_GT(time, 0.0) << "the click moved the time";
    EXPECT_NEAR(time * fps, std::round(time * fps), 1e-6) << "a click snaps to a frame";
    // Between two samples the points are blended (24 frames a second fall
    // between the samples of 30).
    const double sample = std::min(time * 30.0, 15.0) / 15.0;
    const double column = settledColumn(shown);
    EXPECT_NEAR(column, first + (1.0 - 2.0 * first) * sample, 0.015) << "at " << time << " s";
    shown = column;
  }
}

INSTANTIATE_TEST_SUITE_P(SceneRates, WindowArchiveRateTest, testing::Values(24, 30));

}  // namespace
