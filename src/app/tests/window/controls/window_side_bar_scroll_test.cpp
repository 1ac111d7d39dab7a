// The right side bar's Objects page in the window on a private X display
// over the bundled sample, at the window's first size and at 1280 x 720,
// used with the mouse: the page is one scroll area whose bar shows, the
// Details box of a light shows its whole panel with no scrolling of its
// own, the outliner shows at least eight rows, and clicks on the page's bar
// bring its last field into view. The side pages are native child windows
// of their own: each paints on the screen and takes typed keys.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <optional>
#include <set>

#include "gui/transform_panel.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowSidePagesFixture : public WindowAppTest {
 protected:
  void openSample() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(300);
  }
  QWidget& objectsPage() const { return *window->panelWidgets().objectsPage; }
  // The scroll areas of `page` that show, but not item views (lists and
  // trees scroll their rows).
  static std::vector<QScrollArea*> shownScrollAreas(QWidget& page) {
    std::vector<QScrollArea*> shown;
    for (QScrollArea* area : page.findChildren<QScrollArea*>())
      if (area->isVisible()) shown.push_back(area);
    return shown;
  }
};

class WindowSideBarScrollTest : public WindowSidePagesFixture,
                                public ::testing::WithParamInterface<std::optional<QSize>> {};

TEST_P(WindowSideBarScrollTest, TheObjectsPageScrollsAsOneUnderAVisibleBar) {
  if (GetParam()) {
    window->resize(*GetParam());
    runFor(200);
  }
  openSample();
  const int32_t light = sceneLightNamed(QStringLiteral("key_light"));
  ASSERT_GE(light, 0);
  clickOutlinerRow(light);
  runFor(200);
  QGroupBox& details = window->sceneOutliner()->detailsBox();
  ASSERT_TRUE(details.isVisible()) << "no Details box for the light";

  // One scroll area scrolls, the page's; what the Details box holds shows
  // whole.
  QScrollArea* pageScroll = nullptr;
  for (QScrollArea* area : shownScrollAreas(objectsPage())) {
    if (details.isAncestorOf(area)) {
      EXPECT_EQ(area->verticalScrollBar()->maximum(), 0)
          << area->objectName().toStdString() << " scrolls inside the Details box: " << area->height() << " px for "
          << area->widget()->height();
      EXPECT_GE(area->height(), area->widget()->minimumSizeHint().height());
      continue;
    }
    EXPECT_EQ(pageScroll, nullptr) << "a second scroll area on the page";
    pageScroll = area;
  }
  ASSERT_TRUE(pageScroll);
  QScrollBar* bar = pageScroll->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the page holds its content without scrolling";
  EXPECT_TRUE(bar->isVisible()) << "the page scrolls with no bar";
  const QRect barOnWindow(bar->mapTo(window, QPoint(0, 0)), bar->size());
  EXPECT_TRUE(window->rect().contains(barOnWindow)) << "the bar lies outside the window";

  // The outliner shows eight rows or more.
  TirselTreeWidget& tree = window->sceneOutliner()->tree();
  const int row = tree.sizeHintForRow(0);
  ASSERT_GT(row, 0);
  EXPECT_GE(tree.viewport()->height() / row, TirselTreeWidget::kMinimumRows)
      << tree.viewport()->height() << " px for rows of " << row;

  // Clicks below the bar's handle page down to the end, where the pivot's
  // check box shows inside the page.
  for (int click = 0; click < 40 && bar->value() < bar->maximum(); ++click) {
    clickOn(*bar, QPoint(bar->width() / 2, bar->height() - 20));
    runFor(20);
  }
  EXPECT_EQ(bar->value(), bar->maximum());
  QAbstractButton* pivot = window->panelWidgets().transformPanel.pivotCheck;
  ASSERT_TRUE(pivot && pivot->isVisible());
  const QRect pivotInView(pivot->mapTo(pageScroll->viewport(), QPoint(0, 0)), pivot->size());
  EXPECT_TRUE(pageScroll->viewport()->rect().contains(pivotInView)) << "the last field stays out of view";
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowSideBarScrollTest,
                         ::testing::Values(std::optional<QSize>(), std::optional<QSize>(QSize(1280, 720))),
                         [](const ::testing::TestParamInfo<std::optional<QSize>>& size) {
                           return size.param ? std::string("At1280x720") : std::string("AtTheFirstSize");
                         });

using WindowNativeSidePagesTest = WindowSidePagesFixture;

// Each of the eight pages, opened with its tab, is a native child window of
// its own whose picture on the screen (not the widget's own rendering) is
// drawn; the Objects page's search field takes typed keys and the outliner
// then lists what matches.
TEST_F(WindowNativeSidePagesTest, EachPageIsANativeWindowThatPaintsAndTakesKeys) {
  openSample();
  const MainWindowPanelWidgets& panels = window->panelWidgets();
  std::set<WId> pageWindows;
  for (const bool right : {false, true}) {
    auto* stack = static_cast<QStackedWidget*>(right ? panels.rightSideBar : panels.leftSideBar);
    TirselSideBar* tabs = right ? panels.rightTabs : panels.leftTabs;
    for (int index = 0; index < stack->count(); ++index) {
      QWidget& page = *stack->widget(index);
      SCOPED_TRACE(page.objectName().toStdString());
      QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(index).center());
      const QDeadlineTimer shown(5000);
      while (!page.isVisible() && !shown.hasExpired()) runFor(20);
      runFor(100);
      ASSERT_TRUE(page.isVisible());
      EXPECT_TRUE(page.testAttribute(Qt::WA_NativeWindow));
      EXPECT_NE(page.internalWinId(), WId(0));
      pageWindows.insert(page.internalWinId());
      // The screen's picture of the page: its caption and rows, drawn.
      const QPoint at = page.mapToGlobal(QPoint(0, 0));
      const QImage onScreen =
          QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), page.width(), page.height() / 3).toImage();
      EXPECT_TRUE(manyColours(onScreen)) << "the page shows blank";
    }
  }
  EXPECT_EQ(pageWindows.size(), 8u);

  clickRightTab(QStringLiteral("Objects"));
  QLineEdit* search = nullptr;
  for (QLineEdit* edit : window->sceneOutliner()->findChildren<QLineEdit*>())
    if (edit->parentWidget()->objectName() == QLatin1String("searchFilter")) search = edit;
  ASSERT_TRUE(search && search->isVisible());
  clickOn(*search);
  ASSERT_TRUE(search->hasFocus());
  QTest::keyClicks(search, QStringLiteral("torus"));
  runFor(300);
  EXPECT_EQ(search->text(), QStringLiteral("torus"));
  TirselTreeWidget& tree = window->sceneOutliner()->tree();
  QStringList listed;
  for (QTreeWidgetItemIterator it(&tree); *it; ++it)
    if (!(*it)->isHidden() && (*it)->childCount() == 0) listed << (*it)->text(0);
  EXPECT_EQ(listed, QStringList{QStringLiteral("torus")});
}

}  // namespace
