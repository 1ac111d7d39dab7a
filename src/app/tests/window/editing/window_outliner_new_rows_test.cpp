// The outliner on a private X display over the bundled sample: each object
// made with the creation bar's button is selected in the Objects page with
// its row in view, also once the rows are more than the page shows.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QToolBar>

#include "gui/browsers/scene_outliner.h"
#include "gui/panels/main_window_panels.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowOutlinerNewRowsTest : public WindowAppTest {};

TEST_F(WindowOutlinerNewRowsTest, EachNewObjectsRowIsSelectedInView) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  clickRightTab(QStringLiteral("Objects"));
  TirselTreeWidget& tree = window->sceneOutliner()->tree();
  ASSERT_TRUE(tree.isVisible());
  QWidget* createButton = creationButton(2);
  ASSERT_TRUE(createButton != nullptr && createButton->isVisible());
  // Until the rows fill the page twice over.
  int made = 0;
  while (made < 40 && (!tree.verticalScrollBar()->isVisible() ||
                       tree.verticalScrollBar()->maximum() < tree.viewport()->height())) {
    const int rows = tree.topLevelItemCount();
    clickOn(*createButton);
    const QDeadlineTimer deadline(5000);
    while (tree.topLevelItemCount() == rows && !deadline.hasExpired()) runFor(20);
    runFor(50);
    ++made;
    const QList<QTreeWidgetItem*> selected = tree.selectedItems();
    ASSERT_EQ(selected.size(), 1) << "object " << made;
    const QRect row = tree.visualItemRect(selected.front());
    EXPECT_TRUE(tree.viewport()->rect().contains(row)) << "object " << made << "'s row is out of view";
  }
  EXPECT_TRUE(tree.verticalScrollBar()->isVisible()) << "the rows never filled the page";
}

}  // namespace
