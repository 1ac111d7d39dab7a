/*
 * Tests the resolution presets, the editor bound to them, the floating tool dialog and the
 * placement of popups. The editor tests work through a fixture that records each size the editor
 * applies and counts its refresh requests, so a test changes a spin box or the combo and then
 * reads the record. The dialog tests feed in focus, key and mouse events directly, because no
 * event loop runs between the statements. Deferred deletions and window moves therefore have to be
 * flushed by hand before they are checked.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <vector>

#include "gui/widgets/render/resolution_combo_box.h"
#include "gui/widgets/render/resolution_widget.h"
#include "gui/widgets/windows/tool_dialog.h"

namespace {

// The Camera page's preset box: "Custom", a separator, then the presets.
struct ResolutionFixture {
  // The two inserted rows shift the presets by 2: 1920 x 1080 sits at index 3 in a plain combo box
  // and at 5 here. The preset is chosen before the editor exists, so the editor starts from 1280 x
  // 720 with nothing recorded.
  ResolutionFixture() {
    combo.insertItem(0, QStringLiteral("Custom"), 0);
    combo.insertSeparator(1);
    combo.setCurrentIndex(3);  // HD 720p
    editor = std::make_unique<TirselResolutionWidget>(
        &combo, [this](int w, int h) { applied.emplace_back(w, h); }, [this] { ++refreshes; });
  }
  // Declared before the editor, which holds a pointer to it, so that it is destroyed after the
  // editor.
  TirselResolutionComboBox combo;
  std::unique_ptr<TirselResolutionWidget> editor;
  std::vector<QSize> applied;
  int refreshes = 0;
};

TEST(ResolutionComboBoxTest, HoldsThePresetGroupsWithSeparators) {
  TirselResolutionComboBox combo;
  EXPECT_EQ(combo.count(), 31);
  int sizes = 0;
  // Rows without a size in their data convert to an invalid QSize and add 0; that leaves 31 - 26 =
  // 5 rows that are not presets.
  for (int i = 0; i < combo.count(); ++i) sizes += combo.itemData(i).toSize().isValid() ? 1 : 0;
  EXPECT_EQ(sizes, 26);
  EXPECT_EQ(combo.itemData(3).toSize(), QSize(1920, 1080));
  EXPECT_EQ(combo.itemText(30), QStringLiteral("4K Square"));
}

TEST(ResolutionWidgetTest, StartsFromThePresetAndCustomChangesNothing) {
  ResolutionFixture f;
  EXPECT_EQ(f.editor->widthSpin->value(), 1280);
  EXPECT_EQ(f.editor->heightSpin->value(), 720);
  // The aspect starts locked: it can't be edited, and the height follows the width.
  EXPECT_FALSE(f.editor->aspectSpin->isEnabled());
  f.combo.setCurrentIndex(0);
  EXPECT_TRUE(f.applied.empty());
  f.combo.setCurrentIndex(5);  // FHD 1080p
  ASSERT_EQ(f.applied.size(), 1u);
  EXPECT_EQ(f.applied.back(), QSize(1920, 1080));
}

TEST(ResolutionWidgetTest, LockedWidthDerivesTheHeightAndShowsCustom) {
  ResolutionFixture f;
  f.editor->aspectSpin->setValue(1.778);
  f.editor->widthSpin->setValue(1000);
  // 1000 / 1.778 = 562.4, cut to 562. That size is no longer the chosen preset, so the combo falls
  // back to row 0.
  EXPECT_EQ(f.editor->heightSpin->value(), 562);
  EXPECT_EQ(f.combo.currentIndex(), 0);
  ASSERT_FALSE(f.applied.empty());
  EXPECT_EQ(f.applied.back(), QSize(1000, 562));
}

TEST(ResolutionWidgetTest, UnlockedAspectSetsTheWidthAndIsDerivedAgain) {
  ResolutionFixture f;
  f.combo.setCurrentIndex(2);  // 540p
  // Triggering the action releases the lock, which makes the aspect editable.
  f.editor->lockButton->defaultAction()->trigger();
  EXPECT_TRUE(f.editor->aspectSpin->isEnabled());
  f.applied.clear();
  f.editor->aspectSpin->setValue(2);
  // The height of 540 stays and the width follows: 540 * 2 = 1080. The aspect is then worked out
  // again from 1080 / 540.
  EXPECT_EQ(f.editor->widthSpin->value(), 1080);
  EXPECT_DOUBLE_EQ(f.editor->aspectSpin->value(), 2.0);
  EXPECT_EQ(f.applied.back(), QSize(1080, 540));
}

TEST(ResolutionWidgetTest, RatioChangesClampAndSkipTheSameSize) {
  ResolutionFixture f;
  f.editor->setRenderSize(QSize(1280, 720));
  f.editor->setViewportSize(QSize(1280, 720));
  EXPECT_DOUBLE_EQ(f.editor->ratioSpin->value(), 1.0);
  EXPECT_TRUE(f.editor->ratioSpin->toolTip().contains(QStringLiteral("<b>1280 x 720</b>")));
  // Drops whatever the setup calls recorded, so the counts below cover the ratio changes alone.
  f.applied.clear();
  f.editor->ratioSpin->setValue(2);
  ASSERT_EQ(f.applied.size(), 1u);
  EXPECT_EQ(f.applied.back(), QSize(640, 359));  // 640 / 1.778, truncated
  f.editor->onZoomChange(2);
  EXPECT_EQ(f.applied.size(), 1u);  // the same size again
  f.editor->ratioSpin->setValue(20);  // 64 pixels wide: the box's minimum
  // 1280 / 20 gives the 64, which is raised to 128 before it is applied.
  EXPECT_EQ(f.applied.back().width(), 128);
}

TEST(ResolutionWidgetTest, FillEnablesTheRatioAndRefreshesTheDisplay) {
  ResolutionFixture f;
  f.editor->setFill(false);
  EXPECT_FALSE(f.editor->ratioSpin->isEnabled());
  f.editor->setFill(true);
  EXPECT_TRUE(f.editor->ratioSpin->isEnabled());
  // One refresh for each setFill call, whether it turns filling on or off; construction adds none.
  EXPECT_EQ(f.refreshes, 2);
}

TEST(ToolDialogTest, FocusOutsideClosesOnlyDialogsThatDoNotStayOpen) {
  QWidget main;
  auto* field = new QLineEdit(&main);
  // The first flag is keep alive, the second stay open. This dialog has neither and deletes itself
  // on closing, so it lives on the heap and is watched through a QPointer.
  QPointer<TirselToolDialog> passing = new TirselToolDialog(false, false, &main);
  auto* inner = new QLineEdit(passing);
  // A child of main but on the stack: being declared later, it is destroyed first and leaves
  // main's child list before main deletes its children.
  TirselToolDialog staying(true, true, &main);
  passing->show();
  staying.show();
  // The application's focus changes, as the window system reports them.
  Q_EMIT qApp->focusChanged(field, inner);
  ASSERT_FALSE(passing.isNull());
  EXPECT_TRUE(passing->isVisible());  // focus inside keeps it
  Q_EMIT qApp->focusChanged(inner, field);
  // deleteLater() only posts an event, and without a running loop that event must be delivered
  // explicitly.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(passing.isNull());  // closed, and without keep alive deleted
  EXPECT_TRUE(staying.isVisible());
  QTest::keyClick(&staying, Qt::Key_Return);
  QTest::keyClick(&staying, Qt::Key_Escape);
  EXPECT_TRUE(staying.isVisible());

  TirselToolDialog kept(true, false, &main);
  kept.show();
  QTest::keyClick(&kept, Qt::Key_Escape);
  EXPECT_TRUE(kept.isVisible());  // Escape does not reject a tool window
  QTest::keyClick(&kept, Qt::Key_Return);
  // Flushed again to show that no deletion was posted; deleting this stack object would be fatal.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(kept.isVisible());  // Enter accepts; keep alive only hides
}

TEST(ToolDialogTest, LeftDragMovesItAndRightDoesNot) {
  TirselToolDialog dialog(true, true, nullptr);
  dialog.setGeometry(100, 100, 200, 100);
  dialog.show();
  const auto drag = [&dialog](Qt::MouseButton button) {
    QTest::mousePress(&dialog, button, Qt::NoModifier, QPoint(10, 10));
    // Built by hand so that the move can name the button still held down.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), QPointF(dialog.mapToGlobal(QPoint(40, 30))), Qt::NoButton,
                     button, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    QTest::mouseRelease(&dialog, button, Qt::NoModifier, QPoint(40, 30));
  };
  // The right button goes first, while the dialog is still at its starting position.
  drag(Qt::RightButton);
  EXPECT_EQ(dialog.pos(), QPoint(100, 100));
  drag(Qt::LeftButton);
  // The pointer went from (10, 10) to (40, 30), so the dialog moves by (30, 20).
  EXPECT_EQ(dialog.pos(), QPoint(130, 120));
}

struct PlacementCase {
  QPoint anchor;
  QPoint popup;
};

TEST(PlacePopupBesideTest, PicksTheSideWithMoreRoom) {
  // Without a frame, the position of the window and that of its contents are the same, which keeps
  // the expected numbers exact.
  QWidget anchorWindow(nullptr, Qt::FramelessWindowHint);
  anchorWindow.resize(40, 20);
  QWidget popup;
  popup.resize(100, 60);
  // The offscreen screen is 800 x 800; its centre is 400.
  const PlacementCase cases[] = {
      {{100, 100}, {145, 100}},
      {{500, 100}, {395, 100}},
      {{100, 500}, {145, 460}},
      {{500, 500}, {395, 460}},
      {{400, 400}, {445, 400}},
  };
  for (const PlacementCase& c : cases) {
    anchorWindow.move(c.anchor);
    anchorWindow.show();
    // Lets the move and show take effect before the anchor's position is used.
    QApplication::processEvents();
    placePopupBeside(popup, anchorWindow);
    EXPECT_EQ(popup.pos(), c.popup) << c.anchor.x() << "," << c.anchor.y();
  }
}

}  // namespace
