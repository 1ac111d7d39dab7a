// A point light made from the creation bar, on a private X display: chosen
// from the light button's menu and dropped by a click on the sample's
// floor, it stands 1 cm above the floor, and the viewport's picture around
// its foot is lit by it (brighter than the same pixels before the light
// was placed, where the scene's own lights already reach), without the
// black pixels a non-finite sample leaves.
#include <gtest/gtest.h>

#include <QToolButton>

#include <algorithm>

#include "gui/widgets/render/viewport_widget.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowPointLightFootTest : public WindowAppTest {
 protected:
  // The half side, in frame pixels, of the square around the foot looked at.
  static constexpr int kAround = 8;
};

TEST_F(WindowPointLightFootTest, TheFloorAtAPointLightsFootShowsNoBlackPixel) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  ASSERT_TRUE(app->editing());
  TirselViewportWidget* view = window->viewport();
  const QPoint foot(view->width() / 2, view->height() * 7 / 8);
  // The picture shown before the light is made, some samples in.
  QTest::mouseMove(view, QPoint(4, 4));
  runFor(1500);
  const QImage before = view->frame().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(before.isNull());
  const size_t lights = app->sceneLights().size();
  QToolButton* lightButton = window->panelWidgets().creation.lightButton;
  ASSERT_TRUE(lightButton);
  chooseFromMenu(*lightButton, QStringLiteral("Point"));
  runFor(100);
  ASSERT_EQ(app->sceneLights().size(), lights + 1);
  // The light follows the pointer over the floor and is dropped there.
  QTest::mouseMove(view, foot - QPoint(0, 4));
  runFor(30);
  QTest::mouseMove(view, foot);
  runFor(30);
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, foot);
  runFor(100);
  QTest::keyClick(view, Qt::Key_Escape);
  QTest::mouseMove(view, QPoint(4, 4));
  // Some samples in: the blot showed from the first frame on.
  runFor(1500);
  const QImage frame = view->frame().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(frame.isNull());
  // The frame is centred in the viewport at its own size.
  const QPoint at = foot - QPoint((view->width() - frame.width()) / 2, (view->height() - frame.height()) / 2);
  ASSERT_TRUE(frame.rect().adjusted(kAround, kAround, -kAround, -kAround).contains(at));
  // A headless still of the scene has light all around the foot: each
  // pixel there is at least half as bright as the brightest.
  const auto brightnessOf = [](const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return qRed(p) + qGreen(p) + qBlue(p);
  };
  const auto brightness = [&](int x, int y) { return brightnessOf(frame, x, y); };
  int brightest = 0;
  long sum = 0, sumBefore = 0;
  ASSERT_EQ(before.size(), frame.size());
  for (int y = at.y() - kAround; y <= at.y() + kAround; ++y) {
    for (int x = at.x() - kAround; x <= at.x() + kAround; ++x) {
      brightest = std::max(brightest, brightness(x, y));
      sum += brightness(x, y);
      sumBefore += brightnessOf(before, x, y);
    }
  }
  ASSERT_GT(brightest, 3 * 128) << "the floor at the light's foot is not lit";
  // The placed light adds its own light there: the scene's key light
  // leaves the floor short of white, and the light 1 cm above it takes the
  // pixels at least half of the way that is left (its own pool is white).
  const long white = 3L * 255 * (2 * kAround + 1) * (2 * kAround + 1);
  ASSERT_LT(sumBefore, white - white / 40) << "the floor is white before the light is placed";
  EXPECT_GT(sum, sumBefore + (white - sumBefore) / 2) << "before " << sumBefore << ", after " << sum;
  for (int y = at.y() - kAround; y <= at.y() + kAround; ++y)
    for (int x = at.x() - kAround; x <= at.x() + kAround; ++x)
      EXPECT_GE(2 * brightness(x, y), brightest) << "a dark pixel at " << x << ", " << y;
}

}  // namespace
