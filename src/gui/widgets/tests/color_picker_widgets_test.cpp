#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

#include "gui/widgets/colour/color_manager.h"
#include "gui/widgets/colour/color_picker_widgets.h"
#include "gui/widgets/theme/dark_palette.h"

namespace {

// Black to a full colour along the slider.
class Ramp : public ColorFunction {
 public:
  explicit Ramp(QColor full) : full(full) {}
  QColor colorAt(float t) const override {
    return QColor::fromRgbF(full.redF() * t, full.greenF() * t, full.blueF() * t, 1);
  }
  QColor full;
};

QColor frameColor() { return makeDarkPalette().light().color(); }

TEST(ColorSquareButtonTest, AnEmptySwatchShowsACrossedFrameAndNamesNoColour) {
  const UIColorManager manager;
  TirselColorSquareButton swatch(QSize(20, 20), QColor(), manager);
  const QImage empty = swatch.grab().toImage();
  EXPECT_EQ(empty.pixelColor(0, 0), frameColor());
  EXPECT_EQ(empty.pixelColor(10, 9), frameColor());  // on the diagonal
  EXPECT_NE(empty.pixelColor(5, 5), frameColor());
  QSignalSpy clicked(&swatch, &QPushButton::clicked), named(&swatch, &TirselColorSquareButton::colorClicked);
  QTest::mouseClick(&swatch, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(named.count(), 0);

  swatch.setColor(QColor(255, 0, 0));
  EXPECT_EQ(swatch.grab().toImage().pixelColor(5, 5), QColor(255, 0, 0));
  QTest::mouseClick(&swatch, Qt::LeftButton);
  QTest::mouseClick(&swatch, Qt::RightButton);
  ASSERT_EQ(named.count(), 1);
  EXPECT_EQ(named.front().front().value<QColor>(), QColor(255, 0, 0));
  EXPECT_EQ(clicked.count(), 2);
}

struct SliderClick {
  int orientation;
  bool atStart;  // x = 0 across, y = 0 upright
  double value;
};

class ColorSliderEnds : public testing::TestWithParam<SliderClick> {};

TEST_P(ColorSliderEnds, ClicksAtTheEdgesGiveTheEnds) {
  const SliderClick c = GetParam();
  const UIColorManager manager;
  TirselColorSlider slider(c.orientation, std::make_shared<Ramp>(Qt::green), manager, false);
  slider.setValue(0.5);
  QSignalSpy values(&slider, &TirselColorSlider::valueChanged), colors(&slider, &TirselColorSlider::colorChanged);
  const bool across = c.orientation == 1;
  const QPoint at = across ? QPoint(c.atStart ? 0 : slider.width() - 1, 10)
                           : QPoint(10, c.atStart ? 0 : slider.height() - 1);
  QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_DOUBLE_EQ(slider.value(), c.value);
  ASSERT_EQ(values.count(), 1);
  ASSERT_EQ(colors.count(), 1);
  EXPECT_EQ(colors.front().front().value<QColor>(), Ramp(Qt::green).colorAt(float(c.value)));
  EXPECT_EQ(slider.size(), across ? QSize(160, 20) : QSize(20, 160));
}

INSTANTIATE_TEST_SUITE_P(Orientations, ColorSliderEnds,
                         testing::Values(SliderClick{1, true, 0.0}, SliderClick{1, false, 1.0},
                                         SliderClick{2, true, 1.0}, SliderClick{2, false, 0.0}));

TEST(ColorSliderTest, TheSrgbCurvePutsTheMiddleAtThreeQuartersOfTheTrack) {
  const UIColorManager manager;
  // Half way along, the ramp is a dark grey: the marker is white.
  auto ramp = std::make_shared<Ramp>(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
  TirselColorSlider slider(1, ramp, manager, false);
  slider.srgbCurve = true;
  slider.setValue(0.5);
  const int marker = static_cast<int>((slider.width() - 3) * UIColorManager::encodeSrgb(0.5f) + 1.5);
  EXPECT_NEAR(double(marker) / slider.width(), 0.73, 0.01);
  // The marker's tip, and the track beside it.
  const QImage shot = slider.grab().toImage();
  EXPECT_EQ(shot.pixelColor(marker, 2), QColor(Qt::white));
  EXPECT_NE(shot.pixelColor(marker + 8, 2), QColor(Qt::white));
  // Clicking there gives the value back.
  slider.setValue(0);
  QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(marker, 10));
  EXPECT_NEAR(slider.value(), 0.5, 0.01);
  // The gradient follows the curve: half way along the track shows the
  // function at the decoded position, itself shown encoded.
  const QColor middle = slider.grab().toImage().pixelColor(1 + (slider.width() - 3) / 2, 10);
  EXPECT_NEAR(middle.redF(), UIColorManager::encodeSrgb(0.5f * UIColorManager::decodeSrgb(0.5f)), 0.01);
}

TEST(ColorSliderTest, AChangedFunctionRepaintsAndTheSameValueIsSilent) {
  const UIColorManager manager;
  auto ramp = std::make_shared<Ramp>(Qt::red);
  TirselColorSlider slider(1, ramp, manager, false);
  slider.setValue(1);
  QSignalSpy values(&slider, &TirselColorSlider::valueChanged);
  slider.setValue(1);
  EXPECT_EQ(values.count(), 0);
  const QPoint end(slider.width() - 3, 10);
  EXPECT_GE(slider.grab().toImage().pixelColor(end).red(), 250);
  ramp->full = Qt::blue;
  Q_EMIT ramp->changed();
  const QColor blue = slider.grab().toImage().pixelColor(end);
  EXPECT_GE(blue.blue(), 250);
  EXPECT_EQ(blue.red(), 0);
}

// The map's pixel at image row i and column j sits at (j + 1, i + 1).
QColor mapPixel(const QImage& shot, int i, int j) { return shot.pixelColor(j + 1, i + 1); }

TEST(ColorMapTest, OutOfGamutColoursShowTheCheckerboard) {
  // A wide render space: its saturated red lies outside the display's gamut.
  const UIColorManager wide(2);
  TirselColorMap map(wide);
  map.setHue(0);
  const QImage shot = map.grab().toImage();
  // Row 1, columns 236 (bit 2 set) and 232 (clear): saturated, one dimmed.
  const QColor bright = mapPixel(shot, 1, 236), dimmed = mapPixel(shot, 1, 232);
  EXPECT_GT(bright.redF(), dimmed.redF() + 0.04);
  // Its neighbour 235 lies on the dimmed square too.
  EXPECT_LT(mapPixel(shot, 1, 235).redF(), bright.redF() - 0.04);
  // Four rows down the squares swap.
  EXPECT_GT(mapPixel(shot, 5, 232).redF(), mapPixel(shot, 5, 236).redF() + 0.04);
  // Near grey, on the left edge, the colours lie inside the gamut: no
  // squares across the same boundary.
  EXPECT_EQ(mapPixel(shot, 1, 3), mapPixel(shot, 1, 4));
  map.plain = true;
  const QImage plainShot = map.grab().toImage();
  EXPECT_NEAR(mapPixel(plainShot, 1, 236).redF(), mapPixel(plainShot, 1, 232).redF(), 0.02);
}

TEST(ColorMapTest, TheSameHueTwiceAnnouncesOnce) {
  const UIColorManager manager;
  TirselColorMap map(manager);
  EXPECT_EQ(map.size(), QSize(242, 242));
  QSignalSpy changed(&map, &TirselColorMap::colorChanged);
  map.setHue(0.12345f);
  map.setHue(0.12345f);
  EXPECT_EQ(changed.count(), 1);
  map.setHue(0.5f);
  EXPECT_EQ(changed.count(), 2);
}

TEST(ColorMapTest, APressPicksSaturationAndValueAtTheHue) {
  const UIColorManager manager;
  TirselColorMap map(manager);
  map.setHue(0.5f);
  map.plain = true;
  QSignalSpy changed(&map, &TirselColorMap::colorChanged);
  QTest::mousePress(&map, Qt::LeftButton, Qt::NoModifier, QPoint(map.width() - 1, 0));
  ASSERT_EQ(changed.count(), 1);
  const QColor top = map.color();
  EXPECT_NEAR(top.hsvHueF(), 0.5, 1e-3);
  EXPECT_NEAR(top.hsvSaturationF(), 1, 1e-3);
  EXPECT_NEAR(top.valueF(), 1, 1e-3);
  // A press on the same spot still announces; with the curve, the middle
  // row is decoded.
  map.plain = false;
  QTest::mousePress(&map, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1 + (map.height() - 3) / 2));
  EXPECT_EQ(changed.count(), 2);
  EXPECT_NEAR(map.color().valueF(), UIColorManager::decodeSrgb(0.5f), 0.01);
  EXPECT_NEAR(map.color().hsvSaturationF(), 0, 1e-3);
}

}  // namespace
