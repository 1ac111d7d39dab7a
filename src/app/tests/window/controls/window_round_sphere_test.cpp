// A shining sphere at the centre of the view in the window on a private X
// display: the picture the viewport shows draws it as a disc as wide as it
// is high, before and after the user reshapes the view by unpinning the
// left side bar (a double click on its tab), which gives the view its room.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <string>

#include "smooth_sphere_mesh.h"
#include "test_paths.h"
#include "window/controls/window_shown_picture.h"

namespace {

// A white-shining unit sphere at the origin under a camera looking down at
// it, nothing else: the sphere is the picture's only light.
QByteArray shiningSphereScene() {
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 8]}, "fov": 0.8}},
{"type": "BRDFKeloMtl", "name": "glow_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]}, "self_illumination": {"acolor": [1, 1, 1, 1]}}},
{"type": "MtlSingleBRDF", "name": "glow", "params": {"brdf": {"plugin": "glow_brdf"}}},
{"type": "GeomStaticMesh", "name": "sphere_mesh", "params": %1},
{"type": "Node", "name": "sphere", "params": {"geometry": {"plugin": "sphere_mesh"}, "material": {"plugin": "glow"}}}]})")
      .arg(smoothSphereMesh())
      .toUtf8();
}

// The width and height of the bright pixels of `picture`, from their
// spread about their centre (a disc of diameter d spreads d / 4 each way),
// which a pixel grid measures finer than their outermost pixels.
QSizeF brightExtent(const QImage& picture) {
  double count = 0, sumX = 0, sumY = 0, sumXX = 0, sumYY = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      if (qGray(picture.pixel(x, y)) < 128) continue;
      count += 1;
      sumX += x;
      sumY += y;
      sumXX += static_cast<double>(x) * x;
      sumYY += static_cast<double>(y) * y;
    }
  if (count == 0) return {};
  const double spreadX = sumXX / count - (sumX / count) * (sumX / count);
  const double spreadY = sumYY / count - (sumY / count) * (sumY / count);
  return {4.0 * std::sqrt(spreadX), 4.0 * std::sqrt(spreadY)};
}

class WindowRoundSphereTest : public WindowShownPictureTest {
 protected:
  // The disc the viewport shows once its picture has followed the
  // viewport's size (a few frames after it changed) and stays as it is.
  QSizeF shownDisc() {
    const QDeadlineTimer settled(20000);
    while (window->viewport()->frame().size() != window->viewport()->size() && !settled.hasExpired()) runFor(50);
    // Two readings apart at least: the first may be a picture of before.
    QSizeF disc = brightExtent(shownPicture()), last(-100, -100);
    while ((std::abs(disc.width() - last.width()) > 0.5 || std::abs(disc.height() - last.height()) > 0.5) &&
           !settled.hasExpired()) {
      runFor(300);
      last = disc;
      disc = brightExtent(shownPicture());
    }
    return disc;
  }
  // Unpins the side bar `bar` with a double click on its first tab.
  void unpin(TirselSideBar& bar) {
    ASSERT_TRUE(bar.isPinned());
    const QSize was = window->viewport()->size();
    QTest::mouseDClick(&bar, Qt::LeftButton, Qt::NoModifier, bar.tabRect(0).center());
    EXPECT_FALSE(bar.isPinned());
    // The view takes the bar's room once the window lays it out again.
    const QDeadlineTimer laidOut(5000);
    while (window->viewport()->size() == was && !laidOut.hasExpired()) runFor(20);
    runFor(100);
  }
};

TEST_F(WindowRoundSphereTest, TheSphereStaysRoundWhenTheUserReshapesTheView) {
  openSceneText(shiningSphereScene().constData());
  // The picture shown while the scene replaces the last one may be that
  // one's: the sphere is drawn once bright pixels stand in the view.
  const QDeadlineTimer drawn(60000);
  while (brightExtent(shownPicture()).height() <= 20 && !drawn.hasExpired()) runFor(50);
  ASSERT_GT(brightExtent(shownPicture()).height(), 20) << "the sphere is not drawn";
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  const MainWindowPanelWidgets& panels = window->panelWidgets();
  QSize before;
  for (TirselSideBar* unpinned : {static_cast<TirselSideBar*>(nullptr), panels.leftTabs}) {
    SCOPED_TRACE(unpinned == nullptr ? "the bars pinned" : "the left bar unpinned");
    if (unpinned) unpin(*unpinned);
    const QSizeF disc = shownDisc();
    const QSize view = window->viewport()->size();
    // The reshape gives the view a twentieth more room and more.
    if (unpinned) {
      EXPECT_GT(view.width() * view.height(), 1.05 * before.width() * before.height())
          << "view " << view.width() << "x" << view.height() << " before " << before.width() << "x"
          << before.height();
    }
    before = view;
    ASSERT_GT(disc.height(), 20) << "the sphere is not in view";
    // Within a fiftieth of its size: a stretched view is off by a tenth
    // and more.
    EXPECT_NEAR(disc.width(), disc.height(), 0.02 * disc.height())
        << "view " << view.width() << "x" << view.height();
    shownPicture().save((QString(PELLORN_SHOTS_DIR) + "/window_round_sphere_%1x%2.png")
                            .arg(view.width())
                            .arg(view.height()));
  }
}

}  // namespace
