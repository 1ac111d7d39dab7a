// The Camera page's tiles on a private X display show the scene that is
// open: opened from the File menu, the scene camera's tile shows what the
// viewport shows of that scene, the next scene's tile takes that scene's
// picture (not the one before's), and a new scene's tile is none of them;
// a camera the view does not show has a tile of what that camera sees, and
// the view refines on while those tiles take their pictures.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "anim/camera_config.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/camera_lister/camera_tile.h"
#include "picture_difference.h"
#include "test_paths.h"
#include "two_wall_scene.h"
#include "window_app_fixture.h"

namespace {

class WindowCameraTilesTest : public WindowAppTest {
 protected:
  WindowCameraTilesTest() { keepsApplication = true; }
  // The one tile the lister shows.
  TirselCameraWidget* shownTile() const {
    TirselCameraWidget* found = nullptr;
    for (TirselCameraWidget* tile : window->cameraLister()->findChildren<TirselCameraWidget*>())
      if (tile->isVisible()) {
        EXPECT_EQ(found, nullptr) << "more than one tile";
        found = tile;
      }
    return found;
  }
  // What the screen shows of the tile's thumbnail.
  QImage tilePicture() const {
    TirselCameraWidget* tile = shownTile();
    return tile ? tile->thumbnailLabel()->grab().toImage() : QImage();
  }
  // Opens `path` from the File menu and waits for the tile to show a
  // picture the viewport shows too; that picture.
  QImage openAndWaitForTile(const QString& path) {
    chooseFile(path);
    trigger("File", "Open Scene...");
    QImage picture;
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
      runFor(100);
      picture = tilePicture();
      if (!picture.isNull() && manyColours(picture) &&
          cellDifference(picture, window->viewport()->frame(), 16, 9) < kSamePicture)
        break;
    }
    return picture;
  }
  // A tile of a few samples against the view as it refines, in grey levels;
  // the two scenes' pictures are some 35 apart.
  static constexpr double kSamePicture = 24.0;
};

TEST_F(WindowCameraTilesTest, EachScenesTileShowsThatScene) {
  clickSideTab(false, QStringLiteral("Camera"));
  const QImage scatter = openAndWaitForTile(SCATTER_SAMPLE);
  ASSERT_LT(cellDifference(scatter, window->viewport()->frame(), 16, 9), kSamePicture)
      << "the scatter sample's tile does not show its view";
  const QImage sample = openAndWaitForTile(SAMPLE_SCENE);
  std::printf("[ tiles ] sample's tile %.1f from its view, %.1f from the scatter's tile\n",
              cellDifference(sample, window->viewport()->frame(), 16, 9), cellDifference(sample, scatter, 16, 9));
  EXPECT_LT(cellDifference(sample, window->viewport()->frame(), 16, 9), kSamePicture)
      << "the sample's tile does not show its view";
  EXPECT_GT(cellDifference(sample, scatter, 16, 9), kSamePicture) << "the sample's tile shows the scene before";
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  window->cameraLister()->grab().save(QString(PELLORN_SHOTS_DIR) + "/camera_tiles_sample.png");

  trigger("File", "New Scene");
  runFor(2000);
  const QImage fresh = tilePicture();
  if (!fresh.isNull()) {
    EXPECT_GT(cellDifference(fresh, sample, 16, 9), kSamePicture) << "the new scene's tile shows the sample";
  }
}

// The view faces the red wall; the tile of the scene's second camera, which
// the view does not show, shows the green wall that camera faces.
TEST_F(WindowCameraTilesTest, ATileOfACameraTheViewDoesNotShowShowsWhatThatCameraSees) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString scene = scratch.filePath(QStringLiteral("walls.klscene"));
  {
    QFile file(scene);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kTwoWallScene);
  }
  clickSideTab(false, QStringLiteral("Camera"));
  chooseFile(scene);
  trigger("File", "Open Scene...");
  // Each visible tile's picture, by the name under it.
  const auto tilePictures = [this] {
    std::map<QString, QImage> pictures;
    for (TirselCameraWidget* tile : window->cameraLister()->findChildren<TirselCameraWidget*>())
      if (tile->isVisible()) pictures[tile->cameraConfig()->objectName()] = tile->thumbnailLabel()->grab().toImage();
    return pictures;
  };
  std::map<QString, QImage> pictures;
  const QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired()) {
    runFor(100);
    pictures = tilePictures();
    // The unseen camera's tile takes its picture before the view's own.
    const auto back = pictures.find(QStringLiteral("cam2"));
    const bool ownShown = std::any_of(pictures.begin(), pictures.end(), [](const auto& named) {
      return named.first != QStringLiteral("cam2") && colourShare(named.second).red > 0.7;
    });
    if (back != pictures.end() && colourShare(back->second).green > 0.7 && ownShown) break;
  }
  ASSERT_TRUE(pictures.count(QStringLiteral("cam2"))) << "no tile of the scene's second camera";
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  window->cameraLister()->grab().save(QString(PELLORN_SHOTS_DIR) + "/camera_tiles_unseen.png");
  const QImage& back = pictures[QStringLiteral("cam2")];
  EXPECT_GT(colourShare(back).green, 0.7) << "the second camera's tile does not show the green wall it faces";
  EXPECT_LT(colourShare(back).red, 0.05);
  // The view's own tile and the view itself still face the red wall.
  pictures.erase(QStringLiteral("cam2"));
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_GT(colourShare(pictures.begin()->second).red, 0.7) << pictures.begin()->first.toStdString();
  runFor(1000);
  EXPECT_GT(colourShare(window->viewport()->frame()).red, 0.7) << "the view left its camera";
}

// With three cameras the view does not show, each of their tiles shows the
// green wall, and the view's samples only ever rise from its first frame of
// the scene on: the tiles' pictures render before the view starts refining
// (each picture restarted the view's refinement from its first sample).
TEST_F(WindowCameraTilesTest, TheViewRefinesOnWhileTheUnseenCamerasTilesTakeTheirPictures) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString scene = scratch.filePath(QStringLiteral("walls.klscene"));
  {
    QByteArray text(kTwoWallScene);
    const QByteArray second = R"({"type": "RenderView", "name": "away", "params": {"transform": {"transform": [-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 10.0]}, "fov": 0.9, "dont_affect_settings": 1, "scene_name": "cam2"}},
)";
    ASSERT_TRUE(text.contains(second));
    QByteArray more = second;
    for (const char* name : {"cam3", "cam4"})
      more += QByteArray(second).replace("\"away\"", "\"away_" + QByteArray(name) + "\"").replace("cam2", name);
    text.replace(second, more);
    QFile file(scene);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  const std::vector<QString> unseen = {QStringLiteral("cam2"), QStringLiteral("cam3"), QStringLiteral("cam4")};
  clickSideTab(false, QStringLiteral("Camera"));
  chooseFile(scene);
  trigger("File", "Open Scene...");
  ASSERT_TRUE(app->editing());
  // The tiles of the unseen cameras that show the green wall.
  const auto greenTiles = [this, &unseen] {
    size_t green = 0;
    for (TirselCameraWidget* tile : window->cameraLister()->findChildren<TirselCameraWidget*>())
      if (tile->isVisible() && std::count(unseen.begin(), unseen.end(), tile->cameraConfig()->objectName()) &&
          colourShare(tile->thumbnailLabel()->grab().toImage()).green > 0.7)
        ++green;
    return green;
  };
  // Every pass of the program's loop: the view's samples, which fall only
  // where its refinement starts over; watched for a second past the tiles'
  // pictures, and on until the view has refined (a loaded machine draws
  // fewer samples in that second).
  int last = 0;
  int most = 0;
  std::vector<std::pair<int, int>> falls;
  QElapsedTimer sinceTiles;
  const QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired() && !(sinceTiles.isValid() && sinceTiles.elapsed() > 1000 && most > 8)) {
    const QDeadlineTimer pass(100);
    while (!pass.hasExpired()) {
      QCoreApplication::processEvents();
      const int samples = renderer->samplesRendered();
      if (samples < last) falls.emplace_back(last, samples);
      last = samples;
      most = std::max(most, samples);
    }
    if (!sinceTiles.isValid() && greenTiles() == unseen.size()) sinceTiles.start();
  }
  ASSERT_EQ(greenTiles(), unseen.size()) << "not every unseen camera's tile shows the green wall";
  for (const auto& [from, to] : falls) ADD_FAILURE() << "the view's samples fell from " << from << " to " << to;
  EXPECT_GT(most, 8) << "the view hardly refined";
  EXPECT_GT(colourShare(window->viewport()->frame()).red, 0.7) << "the view left its camera";
}

}  // namespace
