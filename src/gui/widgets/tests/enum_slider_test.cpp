/*
 * Checks two sliders that stand for a list of named choices. The enum slider moves over item
 * indices, but its signal carries the value stored with the item, and its label follows the
 * current one. The quality slider gets its names from a function of the owner and treats a right
 * click as the choice of Custom. Both expose their inner slider and labels, which the tests move
 * and read directly.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "gui/widgets/values/enum_slider.h"

namespace {

TEST(EnumSliderTest, FirstItemShowsAndAnnouncesItsOwnValue) {
  TirselEnumSlider slider(QStringLiteral("Mode"));
  QSignalSpy changed(&slider, &TirselEnumSlider::valueChanged);
  slider.addItem(QStringLiteral("Performance"), 7);
  EXPECT_EQ(slider.valueLabel->text(), "Performance");
  ASSERT_EQ(changed.count(), 1);
  // The signal carries the item's own value 7, not its index 0. Later items extend the range
  // without moving the slider, so they announce nothing.
  EXPECT_EQ(changed.front().front().value<QVariant>(), QVariant(7));
  slider.addItem(QStringLiteral("Balanced"), 8);
  slider.addItem(QStringLiteral("DLAA"), 9);
  EXPECT_EQ(slider.slider->minimum(), 0);
  EXPECT_EQ(slider.slider->maximum(), 2);
  EXPECT_EQ(changed.count(), 1);
  ASSERT_NE(slider.titleLabel, nullptr);
  EXPECT_EQ(slider.titleLabel->text(), "Mode");
}

TEST(EnumSliderTest, IndexOfValueFindsTheFirstMatchOnly) {
  // The braces matter: with parentheses around QString() this would declare a function. An empty
  // title creates no title label.
  TirselEnumSlider slider{QString()};
  EXPECT_EQ(slider.titleLabel, nullptr);
  slider.addItem(QStringLiteral("a"), 1);
  slider.addItem(QStringLiteral("b"), 2);
  slider.addItem(QStringLiteral("c"), 2);
  struct Case {
    QVariant value;
    int index;
  };
  // The value 2 belongs to both b and c, so the first of them, index 1, is given. Values no item
  // has, among them the invalid variant, give -1.
  for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{3, -1}, Case{QVariant(), -1}, Case{QStringLiteral("x"), -1}})
    EXPECT_EQ(slider.indexOfValue(c.value), c.index) << c.value.toString().toStdString();
  // An unknown value selects nothing: the slider stays where it is.
  slider.slider->setValue(2);
  // The index is -1 here, which lies below the range, so the slider ends at its minimum: 2 becomes
  // 0.
  slider.slider->setValue(slider.indexOfValue(5));
  EXPECT_EQ(slider.slider->value(), 0);
}

TEST(EnumSliderTest, DraggingSnapsToTheNearestItem) {
  TirselEnumSlider slider{QString()};
  // Values in steps of ten differ from the indices from item 1 on, so a signal that sent the index
  // would be noticed.
  for (int value = 0; value < 4; ++value) slider.addItem(QStringLiteral("item %1").arg(value), value * 10);
  slider.resize(200, 40);
  slider.show();
  QSignalSpy changed(&slider, &TirselEnumSlider::valueChanged);
  TirselIntSlider& track = *slider.slider;
  const int y = track.handleCentre().y();
  // Two thirds of the track lies nearer item 2 than item 1 or 3.
  const int x = track.handleRadius() + (track.width() - 2 * track.handleRadius() - 1) * 2 / 3 - 4;
  QTest::mousePress(&track, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
  QTest::mouseRelease(&track, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
  EXPECT_EQ(track.value(), 2);
  EXPECT_EQ(slider.valueLabel->text(), "item 2");
  // The press moves the slider and the release at the same spot adds no second signal.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.front().front().value<QVariant>(), QVariant(20));
}

TEST(EnumSliderTest, WithoutItemsSliderValuesAreIgnored) {
  TirselEnumSlider slider{QString()};
  QSignalSpy changed(&slider, &TirselEnumSlider::valueChanged);
  // The inner slider can be given a range of its own, so its value may have no item behind it; the
  // widget then neither announces nor names anything.
  slider.slider->setRange(0, 3);
  slider.slider->setValue(2);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(slider.valueLabel->text(), "");
}

QString presetName(int index) {
  // Custom is the last name, at index 4, and an index outside the list gives an empty name.
  static const QStringList names{"Low", "Medium", "High", "Ultra", "Custom"};
  return index >= 0 && index < names.size() ? names[index] : QString();
}

TEST(RenderQualitySliderTest, RightClickSelectsCustom) {
  TirselRenderQualitySlider quality(QStringLiteral("Quality:"), presetName);
  ASSERT_NE(quality.captionLabel, nullptr);
  EXPECT_EQ(quality.captionLabel->text(), "Quality:");
  EXPECT_EQ(quality.slider->maximum(), 4);
  EXPECT_EQ(quality.nameLabel->text(), "Custom");
  quality.resize(200, 40);
  quality.show();
  // The slider starts at Custom, so it is moved away first; otherwise the right click would change
  // nothing and send no signal.
  quality.slider->setValue(1);
  EXPECT_EQ(quality.nameLabel->text(), "Medium");
  QSignalSpy changed(quality.slider, &TirselIntSliderBase::valueChanged);
  // The click lies near the left end, far from item 4, so the button decides the value and not the
  // position.
  QTest::mouseClick(quality.slider, Qt::RightButton, Qt::NoModifier, QPoint(5, quality.slider->height() / 2));
  EXPECT_EQ(quality.slider->value(), 4);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(quality.nameLabel->text(), "Custom");
}

TEST(RenderQualitySliderTest, ShowPresetLeavesTheSliderAndReadsTheOwnersNames) {
  QString renamed = QStringLiteral("Draft");
  // The function holds a reference to renamed, which is declared before the slider and so outlives
  // it.
  TirselRenderQualitySlider quality(QString(), [&renamed](int index) { return index == 0 ? renamed : presetName(index); });
  EXPECT_EQ(quality.captionLabel, nullptr);
  quality.showPreset(0);
  EXPECT_EQ(quality.nameLabel->text(), "Draft");
  // Showing a preset changes the label alone; the slider still stands at Custom.
  EXPECT_EQ(quality.slider->value(), 4);
  // The owner's names are read each time a preset is shown.
  renamed = QStringLiteral("Preview");
  quality.slider->setValue(0);
  EXPECT_EQ(quality.nameLabel->text(), "Preview");
}

}  // namespace
