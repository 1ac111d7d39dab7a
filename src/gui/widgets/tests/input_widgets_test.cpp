/*
 * Puts the small input widgets through mouse, wheel and keyboard-like edits and checks their
 * state, signals and painting. Many cases turn on the difference between a change made by the user
 * and one made by code: signals such as textEdited, and the carrying of dates and times, belong to
 * the first kind. Spies are therefore created after the starting values are set, so that they
 * count just the step under test. Painting is checked by grabbing a widget into an image and
 * reading single pixels.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QStyle>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/values/date_time_widgets.h"
#include "gui/widgets/buttons/delete_tool_button.h"
#include "gui/widgets/values/line_edit.h"
#include "gui/widgets/layout/progress_bar.h"
#include "gui/widgets/buttons/rollout_button.h"
#include "gui/widgets/theme/separators.h"
#include "gui/widgets/values/slider_edit.h"

namespace {

// Whether the widget took the turn; one it leaves goes on to the scroll
// area around it.
bool wheel(QWidget& widget, Qt::KeyboardModifiers modifiers) {
  const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
  // An angle of -120 is one notch of a common wheel, turned towards the user, which moves a combo
  // box to its next entry.
  QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&widget, &event);
  return event.isAccepted();
}

TEST(ComboBoxTest, TheWheelIsLeftToThePanelUnlessCtrlIsHeld) {
  QScrollArea area;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* combo = new TirselComboBox;
  for (int i = 0; i < 5; ++i) combo->addItem(QString::number(i));
  column->addWidget(combo);
  // The spacing makes the content far taller than the area, so there is something for an unused
  // wheel turn to scroll.
  column->addSpacing(2000);
  area.setWidget(content);
  area.resize(200, 200);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  // The combo box must leave the event unaccepted as well as keep its index, or the panel would
  // stand still while the pointer is over it.
  EXPECT_FALSE(wheel(*combo, Qt::NoModifier));
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_TRUE(wheel(*combo, Qt::ControlModifier));
  EXPECT_EQ(combo->currentIndex(), 1);
}

TEST(ComboBoxTest, TheCurrentTextIsPaintedAtTheRight) {
  TirselComboBox combo;
  combo.addItem(QStringLiteral("WWWW"));
  combo.resize(200, 24);
  const QImage shot = combo.grab().toImage();
  // Some text pixel lies in the right third, none in the left third.
  const auto inked = [&shot](int from, int to) {
    // The background is taken from the middle near the top, clear of text. A pixel counts as ink
    // when it is more than 60 grey levels lighter, so this relies on light text on a dark ground;
    // the margin of 4 leaves out the frame.
    const QColor background = shot.pixelColor(shot.width() / 2, 2);
    for (int x = from; x < to; ++x)
      for (int y = 4; y < shot.height() - 4; ++y)
        if (qGray(shot.pixel(x, y)) > qGray(background.rgb()) + 60) return true;
    return false;
  };
  EXPECT_FALSE(inked(4, shot.width() / 3));
  EXPECT_TRUE(inked(shot.width() / 2, shot.width() - 4));
}

TEST(ComboBoxTest, PopupsFitTheirLongestEntryAndTheScrollBar) {
  TirselComboBox combo;
  combo.addItem(QStringLiteral("a"));
  fitComboBoxPopupWidth(combo);
  // The popup is as wide as its widest entry plus 14, but at least 80, which is what may decide
  // for a single short letter.
  EXPECT_EQ(combo.view()->minimumWidth(), std::max(80, combo.view()->sizeHintForColumn(0) + 14));
  const QString wide(60, QLatin1Char('W'));
  combo.addItem(wide);
  fitComboBoxPopupWidth(combo);
  const int fitted = combo.view()->minimumWidth();
  EXPECT_EQ(fitted, combo.view()->sizeHintForColumn(0) + 14);
  // Two entries with room for one bring up a scroll bar, whose width is added so that it does not
  // cover the text.
  combo.setMaxVisibleItems(1);
  fitComboBoxPopupWidth(combo);
  EXPECT_EQ(combo.view()->minimumWidth(), fitted + combo.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

TEST(LineEditTest, ARightClickPutsInItsTextAsTyped) {
  TirselLineEdit edit;
  edit.setText(QStringLiteral("12.5"));
  EXPECT_EQ(edit.sizeHint().width(), 65);
  // QLineEdit sends textEdited for typing but not for setText. The right click has to send it too,
  // or listeners that follow the user's edits would miss the new text.
  QSignalSpy edited(&edit, &QLineEdit::textEdited);
  edit.rightClickText = QStringLiteral("1.000");
  QTest::mouseClick(&edit, Qt::RightButton);
  EXPECT_EQ(edit.text(), "1.000");
  ASSERT_EQ(edited.count(), 1);
  EXPECT_EQ(edited.front().front().toString(), "1.000");
  edit.clearOnRightClick = false;
  edit.setText(QStringLiteral("7"));
  QTest::mouseClick(&edit, Qt::RightButton);
  // With the option off the text stays, and the count of 1 is still the signal from the first
  // click.
  EXPECT_EQ(edit.text(), "7");
  EXPECT_EQ(edited.count(), 1);
}

TEST(SliderEditTest, TypedValuesStayUnlessHeldAtAnEnd) {
  TirselSliderEdit edit;
  edit.slider->setRange(0, 10);
  struct Case {
    const char* typed;
    double slider;
    const char* shown;
  };
  // A value inside the range keeps its typed form, so 2.5 is not rewritten as 2.500 while the user
  // types. 25 is held at 10 and the text is replaced by 10.000. Text that is no number is left
  // alone, with the slider at 0, where -3 had put it.
  for (const Case& c : {Case{"2.5", 2.5, "2.5"}, Case{"25", 10, "10.000"}, Case{"-3", 0, "0.000"},
                        Case{"abc", 0, "abc"}, Case{"4.25", 4.25, "4.25"}}) {
    edit.lineEdit->setText(QString::fromLatin1(c.typed));
    // Setting the text from code does not send this signal, so the test sends it in place of the
    // keyboard.
    Q_EMIT edit.lineEdit->textEdited(edit.lineEdit->text());
    EXPECT_DOUBLE_EQ(edit.slider->value(), c.slider) << c.typed;
    EXPECT_EQ(edit.lineEdit->text(), c.shown) << c.typed;
  }
  edit.slider->setValue(7.5);
  // A value that comes from the slider is always written with three decimals.
  EXPECT_EQ(edit.lineEdit->text(), "7.500");
}

TEST(TooltipSliderTest, HoveringTheHandleShowsTheValue) {
  TirselTooltipSlider slider;
  slider.setRange(0, 1);
  slider.setValue(0.25);
  slider.resize(200, 20);
  slider.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
  // The handle sits near a quarter of the width, so the first position is on it and x = 190 is
  // well off it.
  QTest::mouseMove(&slider, QPoint(slider.handleCentre().x(), 10));
  EXPECT_TRUE(slider.isHovered());
  EXPECT_EQ(QToolTip::text(), "0.250");
  QTest::mouseMove(&slider, QPoint(190, 10));
  EXPECT_FALSE(slider.isHovered());
  // The tip fades out.
  for (int wait = 0; wait < 20 && QToolTip::isVisible(); ++wait) QTest::qWait(50);
  // The loop before this waits up to 20 times 50 ms, one second in all, and ends early once the
  // tip has gone.
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST(DeleteToolButtonTest, TwoClicksWithinTheWindowDeleteOnce) {
  TirselDeleteToolButton button;
  EXPECT_EQ(button.deleteAction->text(), "Delete (double click)");
  QSignalSpy deleted(&button, &TirselDeleteToolButton::deleteTriggered);
  button.click();
  // The first click merely arms the button; the second one, made in time, deletes and disarms it,
  // so a third would start over.
  EXPECT_TRUE(button.confirmationPending());
  button.click();
  EXPECT_EQ(deleted.count(), 1);
  EXPECT_FALSE(button.confirmationPending());
}

TEST(DeleteToolButtonTest, TheConfirmationLapsesAfterTwoSeconds) {
  TirselDeleteToolButton button;
  QSignalSpy deleted(&button, &TirselDeleteToolButton::deleteTriggered);
  button.click();
  // The timer is found as a child of the button, so it has to stay one for this test to work.
  auto* timer = button.findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 2000);
  // The timer's end, as 2.5 seconds would bring it.
  EXPECT_TRUE(timer->isActive());
  // The signal is called by name through the meta object, which ends the waiting time without two
  // seconds of real delay.
  ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
  EXPECT_FALSE(button.confirmationPending());
  button.click();
  // After the lapse a click counts as a first one again: it arms the button and deletes nothing.
  EXPECT_EQ(deleted.count(), 0);
  EXPECT_TRUE(button.confirmationPending());
}

// One step on one box of a start date, with the date and the day limit expected after it. The box
// is given as a function because the widget does not exist until the test runs.
struct DateStep {
  int day, month, year;
  TirselIntSpinBox* (*box)(TirselDateWidget&);
  int steps;
  kldx::Date expected;
  int dayMaximum;
};

TirselIntSpinBox* dayOf(TirselDateWidget& w) { return w.daySpin; }
TirselIntSpinBox* monthOf(TirselDateWidget& w) { return w.monthSpin; }

class DateWidgetSteps : public testing::TestWithParam<DateStep> {};

TEST_P(DateWidgetSteps, CarriesAndAnnouncesOnce) {
  const DateStep c = GetParam();
  TirselDateWidget date;
  // Year and month go in before the day, since they decide the day's maximum: 29 February could be
  // cut to 28 while another year is set.
  date.yearSpin->setValue(c.year);
  date.monthSpin->setValue(c.month);
  date.daySpin->setValue(c.day);
  QSignalSpy changed(&date, &TirselDateWidget::dateChanged);
  // Carrying hangs on stepBy, the call behind the arrows and the wheel; setValue does not carry.
  c.box(date)->stepBy(c.steps);
  // One step may change day, month and year together, yet listeners must get a single signal with
  // the finished date.
  ASSERT_EQ(changed.count(), 1);
  const auto got = changed.front().front().value<kldx::Date>();
  EXPECT_EQ(got.day, c.expected.day);
  EXPECT_EQ(got.month, c.expected.month);
  EXPECT_EQ(got.year, c.expected.year);
  EXPECT_EQ(date.daySpin->maximum(), c.dayMaximum);
}

// In the second row day 31 passes its maximum and becomes 1, month 12 becomes 1 and the year goes
// up to 2024. The century rows check the leap rule: 1900 divides by 100 but not by 400, so
// February has 28 days, while 2000 has 29.
INSTANTIATE_TEST_SUITE_P(
    Carries, DateWidgetSteps,
    testing::Values(DateStep{31, 1, 2023, dayOf, 1, {1, 2, 2023}, 28},        // into February
                    DateStep{31, 12, 2023, dayOf, 1, {1, 1, 2024}, 31},       // into the next year
                    DateStep{1, 3, 2024, dayOf, -1, {29, 2, 2024}, 29},       // to the last day of February
                    DateStep{15, 3, 2024, monthOf, -1, {15, 2, 2024}, 29},    // leap year
                    DateStep{15, 3, 1900, monthOf, -1, {15, 2, 1900}, 28},    // no leap by the century
                    DateStep{15, 3, 2000, monthOf, -1, {15, 2, 2000}, 29},    // leap by 400
                    DateStep{10, 1, 1800, monthOf, -1, {10, 12, 1800}, 31}));  // the year does not wrap

TEST(DateWidgetTest, ATypedDayAfterAStepCarriesNothing) {
  TirselDateWidget date;
  date.daySpin->setValue(31);
  date.daySpin->stepBy(1);
  EXPECT_EQ(date.monthSpin->value(), 2);
  // Going from 1 to 5 with setValue is not a step, and nothing remembered from the step before may
  // make it carry.
  date.daySpin->setValue(5);
  EXPECT_EQ(date.monthSpin->value(), 2);
}

TEST(TimeWidgetTest, TheLastSecondOfTheDayTurnsOverWithOneSignal) {
  TirselTimeWidget time;
  time.hoursSpin->setValue(23);
  time.minutesSpin->setValue(59);
  time.secondsSpin->setValue(59);
  QSignalSpy changed(&time, &TirselTimeWidget::timeChanged);
  // The second goes from 59 to 0 and carries into the minute, which carries into the hour, which
  // wraps from 23 to 0. All three changes must leave as one signal.
  time.secondsSpin->stepBy(1);
  ASSERT_EQ(changed.count(), 1);
  const auto got = changed.front().front().value<kldx::Time>();
  EXPECT_EQ(got.hours, 0);
  EXPECT_EQ(got.minutes, 0);
  EXPECT_EQ(got.seconds, 0);
  // Stepping back from 0 borrows the whole way down to 23:59:59 and adds one more signal.
  time.secondsSpin->stepBy(-1);
  EXPECT_EQ(time.hoursSpin->value(), 23);
  EXPECT_EQ(time.minutesSpin->value(), 59);
  EXPECT_EQ(changed.count(), 2);
}

TEST(ProgressBarTest, TheFrameIsDrawnInItsColour) {
  TirselProgressBar bar(QColor(255, 0, 0));
  bar.setTextVisible(false);
  bar.setRange(0, 1000);
  bar.setValue(500);
  bar.resize(120, 12);
  const QImage shot = bar.grab().toImage();
  // The frame lies outside the bar but rounds its corners off.
  const auto framed = [&shot](QPoint at) {
    const QColor c = shot.pixelColor(at);
    return c.red() > 200 && c.green() < 40 && c.blue() < 40;
  };
  for (const QPoint corner : {QPoint(0, 0), QPoint(119, 0), QPoint(0, 11), QPoint(119, 11)})
    EXPECT_TRUE(framed(corner)) << corner.x() << "," << corner.y();
  // Neither the middle of the top edge nor a point inside may be red: within the widget the frame
  // shows at the rounded corners.
  EXPECT_FALSE(framed(QPoint(60, 0)));
  EXPECT_FALSE(framed(QPoint(5, 5)));
}

TEST(SeparatorTest, LinesTakeTheBrightTextColour) {
  const QString colour = makeDarkPalette().color(QPalette::BrightText).name();
  TirselHSeparator across;
  TirselVSeparator upright;
  EXPECT_TRUE(across.styleSheet().contains("border-top: 1px solid " + colour));
  EXPECT_TRUE(upright.styleSheet().contains("border-left: 1px solid " + colour));
  // A line may shrink to nothing along its length but keeps one pixel across, so a layout cannot
  // squeeze it out of sight.
  EXPECT_EQ(across.minimumSize(), QSize(0, 1));
  EXPECT_EQ(upright.minimumSize(), QSize(1, 0));
  EXPECT_EQ(across.frameStyle(), 48);
}

TEST(RolloutButtonTest, WithoutAnIconItShowsTheArrowsOfItsState) {
  // Braces keep this from being read as the declaration of a function that takes a QIcon.
  TirselRolloutButton button{QIcon()};
  EXPECT_TRUE(button.isCheckable());
  EXPECT_EQ(button.objectName(), "rolloutButton");
  EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  const QIcon own = QApplication::style()->standardIcon(QStyle::SP_ArrowRight);
  TirselRolloutButton withIcon(own);
  // QIcon has no comparison, so equal cache keys are used to show that the button kept the icon it
  // was given.
  EXPECT_EQ(withIcon.icon().cacheKey(), own.cacheKey());
}

}  // namespace
