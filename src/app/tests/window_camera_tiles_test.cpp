// The Camera page's tiles on a private X display show the scene that is
// open: opened from the File menu, the scene camera's tile shows what the
// viewport shows of that scene, the next scene's tile takes that scene's
// picture (not the one before's), and a new scene's tile is none of them.
#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include <cmath>

#include "anim/camera_config.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/camera_lister/camera_tile.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// The mean difference of two pictures, each averaged down to 16 x 9
// cells, in grey levels.
double tileDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32).scaled(16, 9, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(16, 9, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  double sum = 0.0;
  for (int j = 0; j < 9; ++j)
    for (int i = 0; i < 16; ++i) sum += std::abs(qGray(x.pixel(i, j)) - qGray(y.pixel(i, j)));
  return sum / (16 * 9);
}

class WindowCameraTilesTest : public WindowAppTest {
 protected:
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
          tileDifference(picture, window->viewport()->frame()) < kSamePicture)
        break;
    }
    return picture;
  }
  static constexpr double kSamePicture = 12.0;
};

TEST_F(WindowCameraTilesTest, EachScenesTileShowsThatScene) {
  clickSideTab(false, QStringLiteral("Camera"));
  const QImage scatter = openAndWaitForTile(SCATTER_SAMPLE);
  ASSERT_LT(tileDifference(scatter, window->viewport()->frame()), kSamePicture)
      << "the scatter sample's tile does not show its view";
  const QImage sample = openAndWaitForTile(SAMPLE_SCENE);
  EXPECT_LT(tileDifference(sample, window->viewport()->frame()), kSamePicture)
      << "the sample's tile does not show its view";
  EXPECT_GT(tileDifference(sample, scatter), kSamePicture) << "the sample's tile shows the scene before";
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  window->cameraLister()->grab().save(QStringLiteral(PELLORN_SHOTS_DIR "/camera_tiles_sample.png"));

  trigger("File", "New Scene");
  runFor(2000);
  const QImage fresh = tilePicture();
  if (!fresh.isNull()) {
    EXPECT_GT(tileDifference(fresh, sample), kSamePicture) << "the new scene's tile shows the sample";
  }
}

}  // namespace
