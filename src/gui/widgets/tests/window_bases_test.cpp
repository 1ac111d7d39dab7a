/*
 * Exercises the theme and the small window and value widgets through their public calls, simulated
 * clicks and hand-made drag events. The checks share one application, so the line edit takes its
 * colours from the palette installed at start-up, and the override cursor is a stack common to
 * them all. A test that pushes a cursor therefore has to take it off again before it ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "gui/widgets/windows/dark_dialog.h"
#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/files/filename_label.h"
#include "gui/widgets/windows/splash_screen.h"
#include "gui/widgets/theme/tirsel_style.h"
#include "gui/widgets/values/tristate_check_box.h"
#include "gui/widgets/windows/work_in_progress_popup.h"

namespace {

// The group is part of the case because a role may differ between groups: Dark is 28, 28, 28 when
// active and 130, 130, 130 when inactive.
struct PaletteCase {
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
  QColor colour;
};

TEST(DarkPaletteTest, RolesAndGroupsHoldTheThemeColours) {
  // Kept as a reference, not a copy, so that its address can be compared at the end.
  const QPalette& palette = makeDarkPalette();
  const QColor white(255, 255, 255), grey(130, 130, 130);
  const PaletteCase cases[] = {
      {QPalette::Active, QPalette::WindowText, white},          {QPalette::Disabled, QPalette::WindowText, grey},
      {QPalette::Active, QPalette::Button, QColor(59, 59, 59)}, {QPalette::Disabled, QPalette::Button, grey},
      {QPalette::Inactive, QPalette::Light, QColor(71, 71, 71)}, {QPalette::Active, QPalette::Dark, QColor(28, 28, 28)},
      {QPalette::Inactive, QPalette::Dark, grey},               {QPalette::Disabled, QPalette::Mid, QColor(59, 59, 59)},
      {QPalette::Disabled, QPalette::Text, grey},               {QPalette::Disabled, QPalette::Base, QColor(39, 39, 39)},
      {QPalette::Active, QPalette::Window, QColor(39, 39, 39)}, {QPalette::Active, QPalette::Highlight, QColor(122, 183, 210)},
      {QPalette::Disabled, QPalette::HighlightedText, Qt::black}, {QPalette::Inactive, QPalette::AlternateBase, QColor(83, 164, 198)},
      {QPalette::Active, QPalette::ToolTipBase, QColor(122, 183, 210)}, {QPalette::Active, QPalette::ToolTipText, Qt::black},
      {QPalette::Active, QPalette::PlaceholderText, grey},       {QPalette::Active, QPalette::Link, QColor(122, 183, 210)},
      {QPalette::Active, QPalette::LinkVisited, QColor(83, 164, 198)}, {QPalette::Active, QPalette::BrightText, QColor(82, 82, 82)},
  };
  for (const PaletteCase& c : cases)
    EXPECT_EQ(palette.color(c.group, c.role), c.colour) << c.group << " " << c.role;
  // The same address means that a second call returns the shared palette and builds no new one.
  EXPECT_EQ(&makeDarkPalette(), &palette);
}

TEST(DarkPaletteTest, DisabledLineEditPaintsGreyOnTheBase) {
  // Large, heavy letters give at least one pixel of the unmixed text colour; smoothed edges hold
  // blends that would not match exactly.
  QLineEdit edit(QStringLiteral("MMMMMMMM"));
  edit.setEnabled(false);
  edit.resize(160, 24);
  QFont font = edit.font();
  font.setPixelSize(18);
  edit.setFont(font);
  const QImage image = edit.grab().toImage();
  bool textColour = false;
  for (int y = 0; y < image.height() && !textColour; ++y)
    for (int x = 0; x < image.width() && !textColour; ++x) textColour = image.pixelColor(x, y) == QColor(130, 130, 130);
  EXPECT_TRUE(textColour);
  // In a 160x24 box this is column 80, row 20: inside the frame but under the letters, which have
  // no descenders, so the bare background shows.
  EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 4), QColor(39, 39, 39));
}

TEST(WorkInProgressPopupTest, PushesOneWaitCursorAndRestoresOnlyItsOwn) {
  QWidget parent;
  parent.setGeometry(100, 100, 400, 300);
  parent.show();
  {
    WorkInProgressPopup popup(QStringLiteral("Loading..."), &parent);
    EXPECT_GE(popup.minimumWidth(), 240);
    EXPECT_GE(popup.minimumHeight(), 80);
    WorkInProgressPopup::popup(&popup);
    // Opening it again must not push a second cursor. With two pushed and one restored on
    // destruction, a wait cursor would be left over and the check after the block would fail.
    WorkInProgressPopup::popup(&popup);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The parent's rectangle runs from 0 to 399 and 0 to 299, so its centre is (199, 149), which
    // is (299, 249) on the screen.
    EXPECT_EQ(popup.frameGeometry().center(), parent.mapToGlobal(parent.rect().center()));
  }
  // The popup was destroyed at the end of the block; a null cursor means that the stack is empty
  // again.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // A popup that never opened leaves someone else's cursor alone.
  QGuiApplication::setOverrideCursor(Qt::CrossCursor);
  { WorkInProgressPopup unused(QStringLiteral("Never shown"), &parent); }
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
  // Takes off the cross cursor pushed above, which would otherwise stay for the tests that follow.
  QGuiApplication::restoreOverrideCursor();
}

TEST(DarkDialogTest, HasItsNativeWindowBeforeItIsShown) {
  TirselDarkDialog dialog(nullptr);
  // A widget has no window handle until its native window is created, so this holds only if the
  // constructor brings that about.
  EXPECT_NE(dialog.windowHandle(), nullptr);
  // open() returns at once, where exec() would block the test in its own event loop.
  dialog.open();
  EXPECT_TRUE(dialog.isVisible());
}

TEST(SplashScreenTest, ClicksLeaveItOpen) {
  QPixmap picture(64, 36);
  picture.fill(Qt::darkGray);
  TirselSplashScreen splash(picture);
  splash.show();
  // Qt's own splash screen hides itself on a mouse press, which is the behaviour ruled out here.
  QTest::mouseClick(&splash, Qt::LeftButton);
  QTest::mouseDClick(&splash, Qt::LeftButton);
  EXPECT_TRUE(splash.isVisible());
}

TEST(ToolTipStyleTest, ToolTipsWakeAfter400Milliseconds) {
  const TirselStyle toolTipStyle;
  // The override declares no default arguments, while QStyle's declaration does. Calling through
  // the base reference allows the short form and still reaches the override.
  const QStyle& style = toolTipStyle;
  EXPECT_EQ(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), 400);
  // Compared with the base style's own answer, not a fixed number, since that delay belongs to the
  // base style.
  EXPECT_EQ(style.styleHint(QStyle::SH_ToolTip_FallAsleepDelay),
            toolTipStyle.baseStyle()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay));
}

TEST(TristateCheckBoxTest, ClicksNeverMakeItPartial) {
  TirselTristateCheckBox box;
  box.setCheckState(Qt::PartiallyChecked);
  // The third click is the telling one: Qt's own tristate box goes from unchecked to partial, this
  // one back to checked.
  const Qt::CheckState expected[] = {Qt::Checked, Qt::Unchecked, Qt::Checked};
  for (Qt::CheckState state : expected) {
    box.click();
    EXPECT_EQ(box.checkState(), state);
  }
  // A disabled box ignores click() but still obeys setCheckState(), so the partial state set here
  // has to survive the click.
  box.setEnabled(false);
  box.setCheckState(Qt::PartiallyChecked);
  box.click();
  EXPECT_EQ(box.checkState(), Qt::PartiallyChecked);
}

// The label keeps its mouse events: a parent sees none of them.
TEST(ClickableLabelTest, APressClicksADoubleClickReportsItselfAndNothingReachesTheParent) {
  // Qt passes a mouse event that a child ignores on to its parent, so one counter over the three
  // handlers reveals a leak of any kind.
  struct Parent : QWidget {
    int presses = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++presses; }
    void mouseDoubleClickEvent(QMouseEvent*) override { ++presses; }
  } parent;
  // Allocated on the heap because the parent owns it from setParent() on and deletes it.
  auto* label = new TirselFilenameLabel;
  label->setParent(&parent);
  label->resize(100, 20);
  QSignalSpy clicks(label, &TirselClickableLabel::clicked);
  QSignalSpy doubles(label, &TirselClickableLabel::doubleClicked);
  QTest::mousePress(label, Qt::LeftButton);
  // The click is reported on the press, before any release; the release then adds none.
  EXPECT_EQ(clicks.count(), 1);
  QTest::mouseRelease(label, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  QTest::mouseDClick(label, Qt::LeftButton);
  EXPECT_EQ(doubles.count(), 1);
  EXPECT_EQ(parent.presses, 0);
}

struct DropCase {
  QList<QUrl> urls;
  bool accepted;
};

TEST(FilenameLabelTest, TakesOneLocalFileOfAnAcceptedKind) {
  TirselFilenameLabel label;
  label.acceptedExtensions = {QStringLiteral("exr"), QStringLiteral("hdr")};
  QSignalSpy dropped(&label, &TirselFilenameLabel::fileDropped);
  // The first row also shows that the suffix is compared without regard to case. The others fail
  // for one reason each: a suffix not listed, no suffix, two files, and an address that is not
  // local although its suffix is listed.
  const DropCase cases[] = {
      {{QUrl::fromLocalFile(QStringLiteral("/tmp/X.EXR"))}, true},
      {{QUrl::fromLocalFile(QStringLiteral("/tmp/sky.png"))}, false},
      {{QUrl::fromLocalFile(QStringLiteral("/tmp/noSuffix"))}, false},
      {{QUrl::fromLocalFile(QStringLiteral("/tmp/a.exr")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.exr"))}, false},
      {{QUrl(QStringLiteral("https://example.com/sky.hdr"))}, false},
  };
  for (const DropCase& c : cases) {
    QMimeData data;
    data.setUrls(c.urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted) << c.urls.front().toString().toStdString();
    // Sent even after a refused enter, which a real drag would not do, so the drop handler has to
    // filter by itself.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &drop);
  }
  // Five drops must give one signal. The check is an assertion because front() on an empty list is
  // undefined.
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(dropped.front().front().toString(), QStringLiteral("/tmp/X.EXR"));
  // Without a list any one file goes.
  label.acceptedExtensions.clear();
  QMimeData any;
  any.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/noSuffix"))});
  // The same file without a suffix was refused above while the list was filled.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &any, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&label, &enter);
  EXPECT_TRUE(enter.isAccepted());
}

}  // namespace
