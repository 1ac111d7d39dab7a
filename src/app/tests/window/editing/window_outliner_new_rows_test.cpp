// The outliner on a private X display over the bundled sample: each object
// made with the creation bar's button is selected in the Objects page with
// its row in view, also once the rows are more than the page shows.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>

#include "gui/browsers/scene_outliner.h"
#include "gui/panels/main_window_panels.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowOutlinerNewRowsTest : public WindowAppTest {
 protected:
  // The sample opened and the Objects page shown.
  void openSampleObjects() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(300);
    clickRightTab(QStringLiteral("Objects"));
  }
};

TEST_F(WindowOutlinerNewRowsTest, EachNewObjectsRowIsSelectedInView) {
  openSampleObjects();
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

// A branch the user opened with the keyboard stays open while objects are
// made: a new object's row joins the tree, the others stay as they were.
TEST_F(WindowOutlinerNewRowsTest, ACreationKeepsTheOpenBranches) {
  openSampleObjects();
  TirselTreeWidget& tree = window->sceneOutliner()->tree();
  ASSERT_TRUE(tree.isVisible());
  QTreeWidgetItem* branch = nullptr;
  for (int i = 0; i < tree.topLevelItemCount() && !branch; ++i)
    if (QTreeWidgetItem* row = tree.topLevelItem(i); row->childCount() > 0 && !row->isExpanded()) branch = row;
  ASSERT_NE(branch, nullptr) << "the sample has no closed branch";
  const QString name = branch->text(0);
  tree.scrollToItem(branch);
  clickOn(*tree.viewport(), tree.visualItemRect(branch).center());
  runFor(50);
  ASSERT_TRUE(tree.hasFocus());
  QTest::keyClick(&tree, Qt::Key_Right);
  runFor(50);
  ASSERT_TRUE(branch->isExpanded());

  QWidget* createButton = creationButton(2);
  ASSERT_TRUE(createButton != nullptr && createButton->isVisible());
  const int rows = tree.topLevelItemCount();
  clickOn(*createButton);
  const QDeadlineTimer deadline(5000);
  while (tree.topLevelItemCount() == rows && !deadline.hasExpired()) runFor(20);
  runFor(50);
  ASSERT_GT(tree.topLevelItemCount(), rows);
  QTreeWidgetItem* after = nullptr;
  for (int i = 0; i < tree.topLevelItemCount(); ++i)
    if (tree.topLevelItem(i)->text(0) == name) after = tree.topLevelItem(i);
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(after->isExpanded()) << name.toStdString() << " closed when an object was made";
  ASSERT_EQ(tree.selectedItems().size(), 1);
  EXPECT_NE(tree.selectedItems().front(), after);
}

}  // namespace
