/*
 * Tests a bar of tabs that open the pages of a stacked widget, which either floats over the window
 * or is pinned into the main grid. Clicks and hover events go to a shown window, and the tests
 * then look at the stack's page, visibility and place. Opening by hover and hiding after the
 * pointer leaves both run on timers, so those tests wait for the result with a time limit. Tests
 * about opening a page hide the stack first, so that its becoming visible proves the effect.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QHoverEvent>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QStackedWidget>

#include <memory>

#include "gui/widgets/layout/side_bar.h"
#include "gui/widgets/windows/widget_auto_hider.h"
#include "gui_test_app.h"
#include "widget_events.h"

namespace {

// A window with a main-area grid (the viewport at row 0, column 1), a
// stack of three pages and the left bar over them: "A", "B", "C" open
// pages 0-2, "Empty" has no page.
class SideBarTest : public gui_test::GuiTest {
 protected:
  SideBarTest() {
    window.resize(900, 600);
    auto* column = new QVBoxLayout(&window);
    area = new QWidget(&window);
    grid = new QGridLayout(area);
    grid->addWidget(new QLabel(QStringLiteral("viewport"), area), 0, 1);
    stack = new QStackedWidget(area);
    // The pages are line edits because the focus test needs a page that can take keyboard focus.
    for (int i = 0; i < 3; ++i) stack->addWidget(new QLineEdit(stack));
    bar = new TirselSideBar(*stack, false, &window);
    // The window is the direct or indirect parent of all these widgets and deletes them, so the
    // fixture keeps plain pointers.
    bar->setCentralLayout(grid);
    column->addWidget(bar);
    column->addWidget(area, 1);
    for (const auto& [key, page] : {std::pair{"A", 0}, std::pair{"B", 1}, std::pair{"C", 2}, std::pair{"Empty", -1}})
      bar->addPanelTab(QIcon(), QString::fromLatin1(key), page, QStringLiteral("%1 tab").arg(key), QString::fromLatin1(key));
    window.show();
  }

  QStringList tabKeys() const {
    QStringList keys;
    for (int i = 0; i < bar->count(); ++i) keys << bar->tabData(i).toString();
    return keys;
  }
  // Looks the index up by key each time, since every removal shifts the tabs behind it.
  void removeTab(const char* key) { bar->removeTab(bar->tabIndexForKey(QString::fromLatin1(key))); }
  bool stackInGrid() const { return grid->indexOf(stack) >= 0; }
  // Sends the event straight to the bar, so it is handled before this returns and the real
  // pointer's position plays no part.
  void hover(QEvent::Type type, QPoint at) {
    QHoverEvent event(type, at, bar->mapToGlobal(at), at);
    QCoreApplication::sendEvent(bar, &event);
  }
  QPoint tabCentre(const char* key) const { return bar->tabRect(bar->tabIndexForKey(QString::fromLatin1(key))).center(); }

  QWidget window;
  QWidget* area = nullptr;
  QGridLayout* grid = nullptr;
  QStackedWidget* stack = nullptr;
  TirselSideBar* bar = nullptr;
};

TEST_F(SideBarTest, TabsCarryTheirKeyAndThePinHint) {
  EXPECT_EQ(tabKeys(), (QStringList{"A", "B", "C", "Empty"}));
  EXPECT_EQ(bar->tabToolTip(1), QStringLiteral("B tab / Double click to pin/unpin"));
  EXPECT_EQ(bar->tabIndexForKey(QStringLiteral("C")), 2);
  EXPECT_EQ(bar->tabIndexForKey(QStringLiteral("c")), -1);
  EXPECT_EQ(bar->objectName(), QStringLiteral("sideTab"));
  EXPECT_EQ(bar->width(), TirselSideBar::kPanelWidth);
}

TEST_F(SideBarTest, ARemovedTabComesBackAtTheIndexItWasAddedAt) {
  // Both removals leave C and Empty. B goes back to its index 1, between them, and A to its index
  // 0, so B ends up at 2: the recorded index counts, not the old neighbours.
  removeTab("B");
  removeTab("A");
  bar->restorePanelTab(QStringLiteral("B"));
  EXPECT_EQ(tabKeys(), (QStringList{"C", "B", "Empty"}));
  bar->restorePanelTab(QStringLiteral("A"));
  EXPECT_EQ(tabKeys(), (QStringList{"A", "C", "B", "Empty"}));
  EXPECT_EQ(bar->tabToolTip(0), QStringLiteral("A tab / Double click to pin/unpin"));
  // Present and unknown keys change nothing.
  bar->restorePanelTab(QStringLiteral("A"));
  bar->restorePanelTab(QStringLiteral("Nothing"));
  EXPECT_EQ(tabKeys(), (QStringList{"A", "C", "B", "Empty"}));
}

TEST_F(SideBarTest, ATabRestoredBeyondTheCountIsAppendedAndKeepsItsNewIndex) {
  removeTab("Empty");
  removeTab("C");
  removeTab("B");
  bar->restorePanelTab(QStringLiteral("C"));  // added at 2, one tab left: appended at 1
  EXPECT_EQ(tabKeys(), (QStringList{"A", "C"}));
  removeTab("C");
  bar->restorePanelTab(QStringLiteral("B"));
  bar->restorePanelTab(QStringLiteral("C"));  // now recorded at 1
  // C goes in at 1 and pushes B to 2. Had it kept the index 2 it was first added at, the order
  // would be A, B, C.
  EXPECT_EQ(tabKeys(), (QStringList{"A", "C", "B"}));
}

TEST_F(SideBarTest, PinningPutsTheStackIntoTheGridAndUnpinningTakesItOutHidden) {
  EXPECT_FALSE(bar->isPinned());
  bar->togglePin();
  EXPECT_TRUE(bar->isPinned());
  EXPECT_TRUE(stack->isVisible());
  int row = -1, column = -1, rows = 0, columns = 0;
  grid->getItemPosition(grid->indexOf(stack), &row, &column, &rows, &columns);
  // Pinned on the left, the stack starts at row 0, column 0 and spans two rows and one column,
  // beside the viewport in column 1.
  EXPECT_EQ((std::array{row, column, rows, columns}), (std::array{0, 0, 2, 1}));
  EXPECT_TRUE(bar->styleSheet().contains(QStringLiteral("background-color")));

  bar->togglePin();
  EXPECT_FALSE(bar->isPinned());
  // Unpinning takes the stack out of the layout as well as hiding it, so the grid no longer gives
  // it a place.
  EXPECT_FALSE(stackInGrid());
  EXPECT_FALSE(stack->isVisible());
  EXPECT_EQ(bar->autoHider().timer.interval(), 600);
  EXPECT_EQ(bar->styleSheet(), QStringLiteral("QTabBar::tab:selected { \tborder-style: hidden; }"));
}

TEST_F(SideBarTest, TheRightBarPinsIntoTheThirdColumn) {
  auto* right = new QStackedWidget(area);
  right->addWidget(new QWidget(right));
  // This local bar is destroyed before the fixture's window and then leaves its parent's list of
  // children, so the window does not delete it a second time.
  TirselSideBar rightBar(*right, true, &window);
  rightBar.setCentralLayout(grid);
  rightBar.togglePin();
  int row = -1, column = -1, rows = 0, columns = 0;
  grid->getItemPosition(grid->indexOf(right), &row, &column, &rows, &columns);
  EXPECT_EQ(column, 2);
}

TEST_F(SideBarTest, AClickOpensAFloatingPageBelowTheBarDownToTheViewportsBottom) {
  stack->hide();
  gui_test::leftClick(*bar, tabCentre("C"));
  EXPECT_EQ(stack->currentIndex(), 2);
  EXPECT_TRUE(stack->isVisible());
  EXPECT_EQ(stack->pos(), bar->pos());
  // The page starts at the bar's top edge, so its height is the distance from there to the bottom
  // of the viewport's cell.
  EXPECT_EQ(stack->height(), grid->itemAtPosition(0, 1)->geometry().bottom() - bar->y());
  // A tab without a page opens nothing.
  stack->hide();
  gui_test::leftClick(*bar, tabCentre("Empty"));
  EXPECT_FALSE(stack->isVisible());
  // Page 2 is left over from the click on "C": the empty tab changes neither the page nor its
  // visibility.
  EXPECT_EQ(stack->currentIndex(), 2);
}

TEST_F(SideBarTest, ADoubleClickTogglesThePinOnceWithoutReopeningThePage) {
  // Starts pinned, so the first double click has to unpin and the second has to pin again; a
  // double toggle would leave the state as it was.
  bar->togglePin();
  gui_test::leftDoubleClick(*bar, tabCentre("B"));
  EXPECT_FALSE(bar->isPinned());
  EXPECT_FALSE(stack->isVisible());  // the click the double click repeats is swallowed
  gui_test::leftDoubleClick(*bar, tabCentre("B"));
  EXPECT_TRUE(bar->isPinned());
  // A tab without a page does not toggle the pin, so the bar stays pinned.
  gui_test::leftDoubleClick(*bar, tabCentre("Empty"));
  EXPECT_TRUE(bar->isPinned());
}

TEST_F(SideBarTest, HoveringOpensAnotherTabsPageAfterTheDelayOnlyWhileEnabled) {
  stack->hide();
  hover(QEvent::HoverEnter, tabCentre("B"));
  EXPECT_FALSE(bar->hoverDelay().isActive());

  bar->setHoverEnabled(true);
  hover(QEvent::HoverEnter, tabCentre("B"));
  ASSERT_TRUE(bar->hoverDelay().isActive());
  EXPECT_FALSE(stack->isVisible());
  // Lets part of the delay pass. A restart by the move below would set the remaining time back to
  // the full delay and break the limit of 180.
  gui_test::waitFor(60);
  hover(QEvent::HoverMove, tabCentre("B") + QPoint(1, 0));  // the same tab keeps its delay running
  EXPECT_LT(bar->hoverDelay().remainingTime(), 180);
  ASSERT_TRUE(gui_test::waitUntil([this] { return stack->isVisible(); }, 2000));
  EXPECT_EQ(stack->currentIndex(), 1);
  EXPECT_EQ(bar->currentIndex(), 1);

  // On the open page's own tab nothing is pending.
  hover(QEvent::HoverMove, tabCentre("B"));
  EXPECT_FALSE(bar->hoverDelay().isActive());
}

TEST_F(SideBarTest, HoveringTheEmptyPartOfTheBarOpensNothing) {
  bar->setHoverEnabled(true);
  stack->hide();
  std::vector<int> hovered;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(bar, &TirselSideBar::hoveredTabChanged, &scope, [&hovered](int index) { hovered.push_back(index); });
  hover(QEvent::HoverEnter, QPoint(bar->width() - 2, bar->height() / 2));
  // Waiting for the signal matters: checked before the delay has run out, the hidden stack would
  // prove nothing.
  ASSERT_TRUE(gui_test::waitUntil([&hovered] { return !hovered.empty(); }, 2000));
  EXPECT_EQ(hovered, std::vector<int>{-1});
  EXPECT_FALSE(stack->isVisible());
}

TEST_F(SideBarTest, AFloatingPageStaysWhileItsFieldHasFocusAndHidesWhenFocusLeaves) {
  auto* outside = new QLineEdit(&window);
  window.layout()->addWidget(outside);
  outside->show();
  QApplication::setActiveWindow(&window);
  // A widget has focus only in the active window, and activation can take a moment, so the test
  // waits for it before setting the focus.
  ASSERT_TRUE(gui_test::waitUntil([this] { return window.isActiveWindow(); }, 2000));
  stack->setCurrentIndex(0);
  stack->show();
  stack->currentWidget()->setFocus();
  ASSERT_TRUE(stack->currentWidget()->hasFocus());

  QEvent enter(QEvent::HoverEnter);
  QCoreApplication::sendEvent(stack, &enter);
  QEvent leave(QEvent::HoverLeave);
  QCoreApplication::sendEvent(stack, &leave);
  // The focused field keeps the page open: leaving it does not even start the hide timer.
  EXPECT_FALSE(bar->autoHider().timer.isActive());
  EXPECT_TRUE(stack->isVisible());

  outside->setFocus();
  ASSERT_TRUE(outside->hasFocus());
  // Checked without any wait, because losing the focus hides the page at once rather than after
  // the delay.
  EXPECT_FALSE(stack->isVisible());
}

TEST_F(SideBarTest, LeavingAFloatingPageHidesItAfterTheDelayUnlessPinned) {
  stack->show();
  std::vector<int> timeouts;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&bar->autoHider(), &TirselWidgetAutoHider::timedOut, &scope, [&timeouts] { timeouts.push_back(1); });
  QEvent enter(QEvent::HoverEnter);
  QCoreApplication::sendEvent(stack, &enter);
  QEvent leave(QEvent::HoverLeave);
  QCoreApplication::sendEvent(stack, &leave);
  // Nothing in the page has focus here, so leaving it starts the timer, unlike in the test before.
  EXPECT_TRUE(bar->autoHider().timer.isActive());
  ASSERT_TRUE(gui_test::waitUntil([this] { return !stack->isVisible(); }, 3000));
  EXPECT_EQ(timeouts.size(), 1U);

  // Pinning shows the stack again after the timer hid it. The same leave event must now start no
  // timer, and the page stays.
  bar->togglePin();
  QCoreApplication::sendEvent(stack, &leave);
  EXPECT_FALSE(bar->autoHider().timer.isActive());
  EXPECT_TRUE(stack->isVisible());
}

}  // namespace
