/*
 * Drives the colour picker through its lists, fields and sliders, and checks what the controls
 * then show and which render-space colour the signal hands to the owner. The recent colours and
 * the last list choices are static, so they outlive a picker and carry over to the next one. A
 * picker commits when the application's focus leaves it, so tests of that state send the focus
 * change before they delete the picker. The last test follows the location editor into its map
 * dialog, through cancel and select, and saves a picture of the map.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <vector>

#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/colour/color_manager.h"
#include "gui/widgets/colour/color_picker.h"
#include "gui/widgets/colour/color_picker_widgets.h"
#include "gui/widgets/values/geo_location_widget.h"
#include "gui/widgets/buttons/kit_buttons.h"
#include "gui/widgets/values/map_dialog.h"
#include "test_paths.h"

namespace {

class ColorPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are static members of the picker, so whatever one test commits would still be there
    // for the next and would upset its counts and starting pages.
    TirselColorPicker::recentColors.clear();
    TirselColorPicker::lastColorSpaceIndex = 0;
    TirselColorPicker::lastRangeIndex = 0;
  }
  // Closes as a user does, by moving the focus away, which commits.
  // Offscreen windows get no focus from a window manager: the picker hears
  // the application's focus change as it would.
  static void closeByFocus(TirselColorPicker& picker, QWidget& elsewhere) {
    // The first argument is the widget that loses the focus, the second the one that gains it. The
    // second is a window of its own, so the focus counts as having left the picker.
    Q_EMIT qApp->focusChanged(&picker, &elsewhere);
  }
  // Render space 1 is only put through the sRGB curve, without a matrix; a test that needs one
  // makes its own manager with 2.
  const UIColorManager linear{1};
};

TEST_F(ColorPickerTest, TheTwentyFirstPickedColourDropsTheOldestAndARepeatIsKeptOnce) {
  QWidget elsewhere;
  // The reds run from 0 to 200 in steps of 10, which is 21 colours for a list that keeps 20,
  // newest first. Red 200 therefore ends at the front, and red 10 is the oldest left.
  for (int i = 0; i < 21; ++i) {
    auto* picker = new TirselColorPicker(QColor(0, 0, 0), linear, nullptr);
    picker->setColorRenderSpace(QColor(i * 10, 5, 5));
    closeByFocus(*picker, elsewhere);
    // The result is read after the close, so closing must not delete the picker at once; the test
    // does that itself.
    EXPECT_EQ(picker->result(), QDialog::Accepted);
    delete picker;
  }
  ASSERT_EQ(TirselColorPicker::recentColors.size(), 20);
  EXPECT_EQ(TirselColorPicker::recentColors.front(), QColor(200, 5, 5));
  EXPECT_EQ(TirselColorPicker::recentColors.back(), QColor(10, 5, 5));  // 0 went
  // The same colour again is neither added nor moved.
  auto* again = new TirselColorPicker(QColor(0, 0, 0), linear, nullptr);
  // This colour was added at i = 10 and now sits in the middle of the list. Had it been moved, the
  // front would no longer be red 200.
  again->setColorRenderSpace(QColor(100, 5, 5));
  closeByFocus(*again, elsewhere);
  delete again;
  EXPECT_EQ(TirselColorPicker::recentColors.size(), 20);
  EXPECT_EQ(TirselColorPicker::recentColors.front(), QColor(200, 5, 5));
  // A new picker shows them on its swatches.
  TirselColorPicker shown(QColor(0, 0, 0), linear, nullptr);
  EXPECT_EQ(shown.recentSwatches[0]->color(), QColor(200, 5, 5));
}

TEST_F(ColorPickerTest, OpeningAndClosingUnchangedAddsNoColourButKeepsTheListChoices) {
  QWidget elsewhere;
  auto* picker = new TirselColorPicker(QColor(10, 20, 30), linear, nullptr);
  picker->rangeList->setCurrentIndex(1);
  closeByFocus(*picker, elsewhere);
  delete picker;
  // The colour is the one the picker opened with, so the commit has nothing to add, yet the range
  // choice is still stored.
  EXPECT_TRUE(TirselColorPicker::recentColors.isEmpty());
  EXPECT_EQ(TirselColorPicker::lastRangeIndex, 1);
  TirselColorPicker next(QColor(10, 20, 30), linear, nullptr);
  EXPECT_EQ(next.rangeList->currentIndex(), 1);
  // The restored choice has to turn the page as well, not just set the list's entry.
  EXPECT_EQ(next.stacks[0]->currentIndex(), 1);
}

TEST_F(ColorPickerTest, CandlelightSetsTheTemperatureAndStaysChosenUntilAnotherControlMoves) {
  TirselColorPicker picker(QColor(255, 255, 255), linear, nullptr);
  QSignalSpy sent(&picker, &TirselColorPicker::colorChangedRenderSpace);
  // A natural preset is chosen first, so that the -1 expected below shows that choosing an
  // artificial one clears it.
  picker.naturalPresets->setCurrentIndex(0);
  const int candle = picker.artificialPresets->findText("Candlelight");
  ASSERT_GE(candle, 0);
  picker.artificialPresets->setCurrentIndex(candle);
  // The slider runs from 0 to 1 over 1000 to 15000 kelvin, so 2000 lies at 1000 / 14000, about
  // 0.071.
  EXPECT_NEAR(picker.temperatureSlider->value(), (2000.0 - 1000.0) / 14000.0, 1e-6);
  ASSERT_FALSE(sent.isEmpty());
  EXPECT_EQ(sent.last().at(0).value<QColor>(), temperatureToColor(2000, 1));
  EXPECT_EQ(picker.artificialPresets->currentIndex(), candle);
  EXPECT_EQ(picker.naturalPresets->currentIndex(), -1);
  EXPECT_NEAR(picker.temperatureField->value(), 2000, 60);
  // Any other control clears both lists.
  picker.floatFields[0]->setValue(0.25);
  EXPECT_EQ(picker.artificialPresets->currentIndex(), -1);
  EXPECT_EQ(picker.naturalPresets->currentIndex(), -1);
}

TEST_F(ColorPickerTest, DisplayModeShowsDisplayValuesWhileTheOwnerGetsRenderColours) {
  const UIColorManager aces(2);
  const QColor render = QColor::fromRgbF(0.2f, 0.4f, 0.1f);
  TirselColorPicker picker(render, aces, nullptr);
  EXPECT_EQ(picker.colorSpaceList->itemText(0), "ACEScg (render)");
  QSignalSpy sent(&picker, &TirselColorPicker::colorChangedRenderSpace);
  // Entry 1 changes the space in which the numbers are shown, not the colour. The owner hears one
  // signal, with the render colour it already had.
  picker.colorSpaceList->setCurrentIndex(1);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.last().at(0).value<QColor>(), render);  // the same colour again
  const QColor display = aces.toPickingSpaceClamped(render);
  EXPECT_NEAR(picker.floatFields[0]->value(), display.redF(), 1e-3);
  EXPECT_NEAR(picker.floatFields[1]->value(), display.greenF(), 1e-3);
  // A field edit reaches the owner converted back to render space.
  picker.floatFields[2]->setValue(0.5);
  // The expected colour starts from the display values, since that is what the fields hold. It is
  // converted as a whole, because the matrix mixes blue into the other channels too.
  QColor edited = display;
  edited.setBlueF(0.5f);
  EXPECT_EQ(sent.last().at(0).value<QColor>(), aces.toRenderSpaceClamped(edited));
  // Display values are already encoded, so the curve on the track is needed just for render
  // values. Slider 3 carries the hue, which has no curve in either case.
  EXPECT_FALSE(picker.channelSliders[0]->srgbCurve);
  picker.colorSpaceList->setCurrentIndex(0);
  EXPECT_TRUE(picker.channelSliders[0]->srgbCurve);
  EXPECT_FALSE(picker.channelSliders[3]->srgbCurve);
}

TEST_F(ColorPickerTest, AGreyShowsHueZeroInTheFieldsAndMinusOneOnTheSliders) {
  TirselColorPicker picker(QColor(128, 128, 128), linear, nullptr);
  EXPECT_EQ(picker.floatFields[3]->value(), 0);
  EXPECT_EQ(picker.intFields[3]->value(), 0);
  // QColor gives a colour without saturation the hue -1. The fields turn that into 0 but the
  // sliders keep it, so code reading a hue from a slider must expect -1.
  EXPECT_EQ(picker.channelSliders[3]->value(), -1);
  EXPECT_EQ(picker.hueStrip->value(), -1);
}

TEST_F(ColorPickerTest, AKelvinValueGivesItsBlackBodyColourAndReopensNearIt) {
  auto* picker = new TirselColorPicker(QColor(255, 255, 255), linear, nullptr);
  QSignalSpy sent(picker, &TirselColorPicker::colorChangedRenderSpace);
  picker->temperatureField->setValue(3000);
  ASSERT_FALSE(sent.isEmpty());
  const QColor warm = sent.last().at(0).value<QColor>();
  EXPECT_EQ(warm, temperatureToColor(3000, 1));
  delete picker;
  // The new picker gets the colour alone and has to work the temperature back out of it, which
  // comes near 3000 but not exactly there.
  TirselColorPicker reopened(warm, linear, nullptr);
  EXPECT_NEAR(reopened.temperatureField->value(), 3000, 50);
}

TEST_F(ColorPickerTest, AColourButtonClickOpensAPickerThatEditsItLive) {
  TirselColorButton button(nullptr);
  button.setColor(QColor(10, 10, 10));
  button.show();
  button.click();
  // The picker is a child of the button, which is how it can be found here.
  auto* picker = button.findChild<TirselColorPicker*>();
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->isVisible());
  picker->intFields[0]->setValue(200);
  // The button follows the edit while the picker is still open, before anything is committed.
  EXPECT_EQ(button.color().red(), 200);
}

TEST(MapDialogTest, RightClickPicksSelectWritesTheEditorAndCancelLeavesIt) {
  TirselGeoLocationWidget editor;
  // A spin box rounds a value to its decimals as it is set, so the decimals come first; with two,
  // 48.858370 would become 48.86.
  editor.latitudeBox->setDecimals(6);
  editor.longitudeBox->setDecimals(6);
  editor.latitudeBox->setValue(48.858370);
  editor.longitudeBox->setValue(2.294481);
  editor.show();
  EXPECT_TRUE(editor.mapButton->isVisible());
  editor.mapButton->click();
  TirselMapDialog* map = editor.mapDialog;
  ASSERT_TRUE(map);
  EXPECT_TRUE(map->isVisible());
  EXPECT_EQ(map->coordinatesLabel->text(), "48.858 / 2.2945");
  QQuickItem* root = map->mapView->rootObject();
  ASSERT_TRUE(root) << "the map scene did not load";
  QQuickItem* marker = root->findChild<QQuickItem*>("marker");
  ASSERT_TRUE(marker);
  EXPECT_TRUE(marker->isVisible());

  // A right click left of and above the centre picks a point north-west
  // of it.
  QTest::mouseClick(map->mapView, Qt::RightButton, Qt::NoModifier,
                    QPoint(map->mapView->width() / 2 - 40, map->mapView->height() / 2 - 40));
  // The point holds the latitude in x and the longitude in y. Going up the map raises x, and going
  // left lowers y.
  const QPointF picked = map->coordinates();
  EXPECT_GT(picked.x(), 48.858370);
  EXPECT_LT(picked.y(), 2.294481);
  EXPECT_EQ(map->coordinatesLabel->text(),
            QString::number(picked.x(), 'g', 5) + " / " + QString::number(picked.y(), 'g', 5));

  // Cancel: the editor keeps its values and the map goes back to them.
  QSignalSpy centred(map, &TirselMapDialog::centerMap);
  map->cancelButton->click();
  EXPECT_FALSE(map->isVisible());
  EXPECT_DOUBLE_EQ(editor.latitudeBox->value(), 48.858370);
  // The spy was made after the dialog opened, so the one signal counted is the return to the
  // editor's values on cancel.
  ASSERT_EQ(centred.size(), 1);
  EXPECT_NEAR(centred.at(0).at(0).toPointF().x(), 48.858370, 1e-5);

  // Again, and Select writes the picked point in single precision.
  editor.mapButton->click();
  EXPECT_EQ(editor.mapDialog, map);  // kept
  map->setCoordinates(QPointF(-33.856784, 151.215297));
  map->selectButton->click();
  EXPECT_FALSE(map->isVisible());
  EXPECT_NEAR(editor.latitudeBox->value(), -33.856784, 1e-5);
  // Floats near 151 lie about 1.5e-5 apart, so single precision moves the longitude by at most
  // 7.6e-6, which the tolerance still allows.
  EXPECT_NEAR(editor.longitudeBox->value(), 151.215297, 1e-5);
  // Saving does not create directories, so the path has to exist first.
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  editor.mapButton->click();
  QTest::qWait(200);  // the grid is painted on its own turn
  EXPECT_TRUE(map->grab().save(QString::fromUtf8(PELLORN_SHOTS_DIR) + "/map_dialog.png"));
  map->hide();
}

}  // namespace
