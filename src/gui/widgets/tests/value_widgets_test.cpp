/*
 * Exercises spin boxes, sliders and the pair that joins them. Drag tests send mouse moves by hand
 * and expect values to follow the pointer's global position, including across a warp at the
 * screen's edge. Text tests call validate() and fixup() directly or type through the line edit.
 * Slider tests turn pixels into values under the different modifier keys. The pair tests check
 * that a change on one side reaches the other without a second signal.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "gui/widgets/values/slider_spinner.h"

namespace {

// Presses the left button on the box's frame and drags the pointer out of
// the box upwards, so that the drag begins; later moves go by global y.
template <typename Box>
void startDrag(Box& box, QPoint& global) {
  // The point (2, 2) lies on the frame, so the box gets the press and not its line edit.
  QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  global = box.mapToGlobal(QPoint(2, -5));
  // Leaving the box starts the drag but does not change the value yet; steps count from this
  // point, which is handed back in global.
  QMouseEvent leave(QEvent::MouseMove, QPointF(2, -5), QPointF(global), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&box, &leave);
}

template <typename Box>
void dragTo(Box& box, QPoint global) {
  // The local position is derived from the global one, so both describe the same point wherever
  // the box is.
  QMouseEvent move(QEvent::MouseMove, QPointF(box.mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&box, &move);
}

TEST(SpinBoxDragTest, OnePixelIsOneStepEitherWay) {
  QWidget window;
  window.setGeometry(100, 300, 200, 60);
  auto* box = new TirselIntSpinBox(&window);
  box->setGeometry(10, 10, 100, 22);
  box->setRange(-100, 100);
  box->setValue(10);
  window.show();
  QSignalSpy started(&box->emitter, &TirselSpinBoxEmitter::startSpinning);
  QPoint global;
  startDrag(*box, global);
  EXPECT_EQ(started.count(), 1);
  EXPECT_TRUE(box->emitter.spinning);
  EXPECT_TRUE(box->dragging);
  // Up is positive: 25 pixels take 10 to 35, and the 40 pixels down that follow take it to -5.
  global.ry() -= 25;
  dragTo(*box, global);
  EXPECT_EQ(box->value(), 35);
  global.ry() += 40;
  dragTo(*box, global);
  EXPECT_EQ(box->value(), -5);
  QSignalSpy stopped(&box->emitter, &TirselSpinBoxEmitter::stopSpinning);
  QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, box->mapFromGlobal(global));
  EXPECT_EQ(stopped.count(), 1);
  EXPECT_FALSE(box->emitter.spinning);
  EXPECT_FALSE(box->dragging);
}

TEST(SpinBoxDragTest, WrapsByTheSpanAndIgnoresJumps) {
  QWidget window;
  window.setGeometry(100, 300, 200, 60);
  auto* box = new TirselIntSpinBox(&window);
  box->setGeometry(10, 10, 100, 22);
  // Wrapping folds by the span of 10, not by the count of 11 values: 9 + 3 = 12, and 12 - 10 = 2.
  box->setRange(0, 10);
  box->setWrapping(true);
  box->setValue(9);
  window.show();
  QPoint global;
  startDrag(*box, global);
  global.ry() -= 3;  // 12 folds to 2, not 1
  dragTo(*box, global);
  EXPECT_EQ(box->value(), 2);
  // A move of maxJump pixels or more is someone else's warp.
  ASSERT_GT(box->maxJump, 0);
  dragTo(*box, global + QPoint(0, -box->maxJump));
  EXPECT_EQ(box->value(), 2);
}

TEST(SpinBoxDragTest, WarpsAtTheScreenBottomWithoutAJump) {
  QWidget window;
  window.setGeometry(100, 700, 200, 60);
  auto* box = new TirselIntSpinBox(&window);
  box->setGeometry(10, 10, 100, 22);
  box->setRange(-1000, 1000);
  box->setValue(0);
  window.show();
  EXPECT_EQ(box->screenTopLimit, 8);
  EXPECT_EQ(box->screenBottomLimit, 791);
  // 783 is the distance between the two limits, 791 - 8; 0.8 of it is 626.4, cut to 626.
  EXPECT_EQ(box->maxJump, static_cast<int>(0.8f * 783));
  QPoint global;
  startDrag(*box, global);
  const int start = global.y();
  const QPoint bottom(global.x(), 795);
  // 795 is past the bottom limit of 791, so the pointer is put at the top limit. The pixels
  // travelled so far still count.
  dragTo(*box, bottom);
  EXPECT_EQ(box->value(), start - 795);
  EXPECT_EQ(QCursor::pos().y(), 8);
  // Measured from 795 this would be a move of 783 pixels, over the jump limit of 626. It counts as
  // 4 because the box continues from the line it warped to.
  dragTo(*box, QPoint(global.x(), 12));  // four more pixels down from the top line
  EXPECT_EQ(box->value(), start - 795 - 4);
}

struct ValidateCase {
  const char* typed;
  const char* shown;  // the box's text before the edit
  int decimals;
  QValidator::State state;
  // What validate() leaves in its input argument, which it may rewrite.
  const char* repaired;
};

TEST(SpinBoxTextTest, DoubleBoxRepairsTypedText) {
  // A comma becomes a point. Surplus decimals are cut, not rounded: 1.2345 gives 1.234. With
  // "1.500" shown, "1500" is that text without its point, and the part ahead of the point is kept.
  // A stray letter is dropped, but the state is then Intermediate.
  const ValidateCase cases[] = {
      {"1,5", "0.000", 3, QValidator::Acceptable, "1.5"},
      {"1.2345", "0.000", 3, QValidator::Acceptable, "1.234"},
      {"1500", "1.500", 3, QValidator::Acceptable, "1"},
      {"2.5x", "0.000", 3, QValidator::Intermediate, "2.5"},
  };
  for (const ValidateCase& c : cases) {
    TirselDoubleSpinBox box;
    box.setRange(-100, 100);
    box.setDecimals(c.decimals);
    // Set before validating, because the box's present text is part of the case.
    box.lineEdit()->setText(QString::fromLatin1(c.shown));
    QString input = QString::fromLatin1(c.typed);
    int pos = static_cast<int>(input.size());
    EXPECT_EQ(box.validate(input, pos), c.state) << c.typed;
    EXPECT_EQ(input, QString::fromLatin1(c.repaired)) << c.typed;
  }
}

TEST(SpinBoxTextTest, IntegerBoxKeepsTheLeadingNumberAndFixesUpToTheLimits) {
  TirselIntSpinBox box;
  box.setRange(0, 100);
  box.setSuffix(QStringLiteral(" px"));
  QString input = QStringLiteral("12abc");
  int pos = 5;
  // The letters go and the suffix is put back, so the repaired text already reads as the box would
  // show it.
  EXPECT_EQ(box.validate(input, pos), QValidator::Acceptable);
  EXPECT_EQ(input, QStringLiteral("12 px"));
  input = QStringLiteral("150");
  // 150 is above the maximum but stays editable; fixup() then brings it down to 100.
  EXPECT_EQ(box.validate(input, pos), QValidator::Intermediate);
  box.fixup(input);
  EXPECT_EQ(input, QStringLiteral("100 px"));

  // Typing through the line edit leaves the repaired value.
  box.setFocus();
  box.lineEdit()->selectAll();
  QTest::keyClicks(&box, QStringLiteral("12abc"));
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(box.value(), 12);
  // Still set on a box standing alone. A slider pair clears the flag once it has handled the typed
  // value.
  EXPECT_TRUE(box.typedCommit);
}

TEST(SpinBoxTextTest, CommaTypedIntoTheBoxIsTheDecimalPoint) {
  TirselDoubleSpinBox box;
  box.setRange(0, 10);
  box.lineEdit()->selectAll();
  QTest::keyClicks(&box, QStringLiteral("2,25"));
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(box.value(), 2.25);
}

TEST(SpinBoxMixedTest, TypingTheMinimumOverMixedStillEmits) {
  TirselDoubleSpinBox box;
  box.setRange(0, 10);
  box.linkedToProperty = true;
  box.setSpecialValueText(QStringLiteral("<mixed>"));
  // Qt shows the special text in place of the number while the value equals the minimum.
  box.setValue(0);
  EXPECT_EQ(box.text(), QStringLiteral("<mixed>"));
  QString shown = QStringLiteral("<mixed>");
  int pos = 0;
  EXPECT_EQ(box.validate(shown, pos), QValidator::Acceptable);
  // The special text converts to the minimum, 0, and not to an error.
  EXPECT_EQ(box.valueFromText(shown), 0.0);
  QSignalSpy changes(&box, &QDoubleSpinBox::valueChanged);
  box.setFocus();
  box.lineEdit()->selectAll();
  QTest::keyClicks(&box, QStringLiteral("0"));
  QTest::keyClick(&box, Qt::Key_Return);
  // The stored value was 0 before and after, so a plain spin box would emit nothing. Here the
  // typed 0 must be announced, as it replaces a mixed state.
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.front().front().toDouble(), 0.0);
  // Leaving "<mixed>" untouched changes nothing.
  changes.clear();
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(changes.count(), 0);
}

TEST(SpinBoxInputTest, WheelScrollsTheAreaAndRightClickRestoresTheDefault) {
  QScrollArea area;
  area.resize(200, 100);
  auto* page = new QWidget;
  page->setMinimumSize(180, 800);
  auto* box = new TirselIntSpinBox(page);
  box->setGeometry(10, 10, 100, 22);
  box->setRange(0, 100);
  box->setValue(40);
  box->defaultValue = 7;
  area.setWidget(page);
  area.show();
  const QPointF at(20, 10);
  QWheelEvent wheel(at, QPointF(box->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(box, &wheel);
  EXPECT_EQ(box->value(), 40);
  // Ignored, the event goes on to the area (sent ones stop here).
  EXPECT_FALSE(wheel.isAccepted());
  QTest::mouseClick(box->lineEdit(), Qt::RightButton);
  EXPECT_EQ(box->value(), 7);
  // Set back to 40 so that the second right press, on the box itself and not on its line edit, has
  // something to restore.
  box->setValue(40);
  QTest::mousePress(box, Qt::RightButton, Qt::NoModifier, QPoint(95, 5));
  EXPECT_EQ(box->value(), 7);
}

TEST(SpinBoxInputTest, StepsSetTheLimitFlags) {
  TirselIntSpinBox box;
  box.setRange(0, 10);
  box.setValue(9);
  // 9 + 3 = 12 is cut to 10 and flagged. The next step, 10 - 20 = -10, is cut to 0 and its flag
  // replaces the first one; a step inside the range clears both.
  box.stepBy(3);
  EXPECT_EQ(box.limitFlags, kSpinAboveMaximum);
  EXPECT_EQ(box.value(), 10);
  box.stepBy(-20);
  EXPECT_EQ(box.limitFlags, kSpinBelowMinimum);
  box.stepBy(1);
  EXPECT_EQ(box.limitFlags, 0);
}

// A slider of `width` pixels with the default 14-pixel handle.
template <typename Slider>
struct ShownSlider {
  explicit ShownSlider(int width) {
    slider.resize(width, 14);
    slider.show();
  }
  void press(int x, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Taking y from the handle's centre keeps the press on the track, so a test has to choose x
    // alone.
    QTest::mousePress(&slider, Qt::LeftButton, modifiers, QPoint(x, slider.handleCentre().y()));
  }
  void move(int x, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(QEvent::MouseMove, QPointF(x, slider.handleCentre().y()),
                      QPointF(slider.mapToGlobal(QPoint(x, 0))), Qt::NoButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(&slider, &event);
  }
  Slider slider;
};

TEST(SliderTest, PressOnTheHandleKeepsTheValueAndOnTheTrackJumps) {
  ShownSlider<TirselIntSlider> s(115);  // track of 100 pixels
  s.slider.setRange(0, 100);
  s.slider.setValue(30);
  // The track starts half a handle in, at x = 7, and one pixel is one value here: 7 + 30 = 37.
  EXPECT_EQ(s.slider.handleCentre().x(), 37);
  QSignalSpy changes(&s.slider, &TirselIntSliderBase::valueChanged);
  // Three pixels off centre is still on the handle, so the value must not jump to 33.
  s.press(s.slider.handleCentre().x() + 3);
  EXPECT_EQ(s.slider.value(), 30);
  EXPECT_EQ(changes.count(), 0);
  QTest::mouseRelease(&s.slider, Qt::LeftButton);
  // 80 pixels along the track and clear of the handle at 37, so the value jumps there with a
  // single signal.
  s.press(7 + 80);
  EXPECT_EQ(s.slider.value(), 80);
  EXPECT_EQ(changes.count(), 1);
  QTest::mouseRelease(&s.slider, Qt::LeftButton);
  s.slider.defaultValue = 5;
  QTest::mousePress(&s.slider, Qt::RightButton);
  EXPECT_EQ(s.slider.value(), 5);
}

TEST(SliderTest, ShiftSnapsToTenthsOfTheMaximum) {
  ShownSlider<TirselIntSlider> s(115);
  s.slider.setRange(10, 100);
  s.slider.setValue(10);
  s.press(s.slider.handleCentre().x());
  // Sweeps the full width, including the ends outside the track, where the value must stay within
  // 10 to 100. The snap step is 100 / 10 = 10.
  for (int x = 0; x <= 115; ++x) {
    s.move(x, Qt::ShiftModifier);
    EXPECT_EQ(s.slider.value() % 10, 0) << x;
  }
  EXPECT_EQ(s.slider.value(), 100);
}

TEST(SliderTest, ShiftOnASymmetricRangeSnapsToATwentiethOfTheTrack) {
  ShownSlider<TirselDoubleSlider> s(215);  // track of 200 pixels: steps of 10
  s.slider.setRange(-1, 1);
  s.press(s.slider.handleCentre().x());
  // 23 pixels round to 20, giving -0.8; below, 26 pixels round to 30, giving -0.7.
  s.move(7 + 23, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(s.slider.value(), -1 + 2 * 20 / 200.0);
  s.move(7 + 26, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(s.slider.value(), -1 + 2 * 30 / 200.0);
}

TEST(SliderTest, CtrlIsFineOnlyOnWideIntegerRanges) {
  {
    ShownSlider<TirselIntSlider> s(115);
    s.slider.setRange(0, 50);
    s.press(s.slider.handleCentre().x());
    // Half the track of 100 pixels gives half the range, as it would without the key.
    s.move(7 + 50, Qt::ControlModifier);
    EXPECT_EQ(s.slider.value(), 25);  // plain mapping
  }
  ShownSlider<TirselIntSlider> s(115);
  s.slider.setRange(0, 1000);
  s.slider.setValue(500);
  const int x = s.slider.handleCentre().x();
  s.press(x);
  // Here a pixel is normally worth 10, so 3 pixels would add 30; with Ctrl each adds 1.
  s.move(x + 3, Qt::ControlModifier);
  EXPECT_EQ(s.slider.value(), 503);
}

TEST(SliderTest, OneValueRangeAndTinyTrackStayInRange) {
  ShownSlider<TirselDoubleSlider> s(10);  // shorter than the handle
  s.slider.wrapping = true;
  // A range without width and a track without length would both make a zero or negative divisor,
  // and wrapping folds by a span of 0. The loop takes each modifier through this case.
  s.slider.setRange(2, 2);
  s.slider.setValue(5);
  EXPECT_EQ(s.slider.value(), 2);
  s.press(1);
  for (auto modifiers : {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier}) {
    s.move(9, modifiers);
    EXPECT_EQ(s.slider.value(), 2);
  }
}

TEST(SliderSpinnerTest, TypedValueRecentresAndStepsGrowTheSoftRange) {
  TirselIntSliderSpinner pair(QStringLiteral("Samples"), nullptr, false);
  pair.spinBox->setRange(0, 1000);
  pair.spinBox->setSingleStep(10);
  pair.setSliderRange(0, 10);
  pair.setSliderSpinnerValue(10);
  EXPECT_EQ(pair.slider->value(), 10);
  QSignalSpy sliderChanges(pair.slider, &TirselIntSliderBase::valueChanged);
  pair.spinBox->stepBy(1);
  EXPECT_EQ(pair.spinBox->value(), 20);
  EXPECT_EQ(pair.slider->minimum(), 0);
  // 20 lies beyond the slider's maximum of 10, so the range grows to twice the value. The typed
  // 300 likewise gives 600, which puts the handle in the middle.
  EXPECT_EQ(pair.slider->maximum(), 40);
  EXPECT_EQ(pair.slider->value(), 20);
  EXPECT_EQ(sliderChanges.count(), 0);  // the echo is silent

  pair.spinBox->lineEdit()->selectAll();
  QTest::keyClicks(pair.spinBox, QStringLiteral("300"));
  QTest::keyClick(pair.spinBox, Qt::Key_Return);
  EXPECT_EQ(pair.slider->minimum(), 0);
  EXPECT_EQ(pair.slider->maximum(), 600);
  // The pair has used up the flag, so a later step is not taken for typed input.
  EXPECT_FALSE(pair.spinBox->typedCommit);
}

TEST(SliderSpinnerTest, SliderDragsReachTheSpinBoxSilently) {
  QWidget parent;
  TirselDoubleSliderSpinner pair(QString(), &parent, true);
  EXPECT_EQ(pair.parentWidget(), &parent);
  pair.spinBox->setRange(-10, 10);
  // The spin box's limits are in place first, and the requested -20 is cut to its minimum of -10.
  pair.setSliderRange(-20, 5);
  EXPECT_EQ(pair.slider->minimum(), -10);
  EXPECT_EQ(pair.slider->maximum(), 5);
  QSignalSpy boxChanges(pair.spinBox, &QDoubleSpinBox::valueChanged);
  pair.slider->setValue(2.5);
  EXPECT_DOUBLE_EQ(pair.spinBox->value(), 2.5);
  EXPECT_EQ(boxChanges.count(), 0);
  pair.setIndent(12);  // no spacer without caption or outside label
  EXPECT_EQ(pair.indentSpacer, nullptr);
}

}  // namespace
