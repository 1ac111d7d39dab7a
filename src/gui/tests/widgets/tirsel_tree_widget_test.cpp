/*
 * Sends key and mouse events straight to the scene tree and the states list and checks the
 * selection, folding and callbacks that result. Key events go to the handler directly, so the tree
 * needs neither focus nor a window, while the list is shown because its clicks are aimed at
 * laid-out rows.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QListWidget>

#include <vector>

#include "gui/browsers/scene_outliner.h"
#include "gui/browsers/scene_states_panel.h"
#include "gui_test_app.h"

namespace {

class TirselTreeWidgetTest : public gui_test::GuiTest {
 protected:
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    tree.keyPressEvent(&event);
    // A new QKeyEvent starts out accepted, so this fails only if the handler ignores the key.
    EXPECT_TRUE(event.isAccepted());
  }
  TirselTreeWidget tree;
};

TEST_F(TirselTreeWidgetTest, CtrlASelectsUpToTheLimitAndBeyondItWarnsOnce) {
  struct Case {
    int items;
    int selected;
    int warnings;
  };
  // At the limit everything is selected without a warning; one item more selects nothing.
  for (const Case& c : {Case{TirselTreeWidget::kSelectAllLimit, TirselTreeWidget::kSelectAllLimit, 0},
                        Case{TirselTreeWidget::kSelectAllLimit + 1, 0, 1}}) {
    TirselTreeWidget big;
    int warnings = 0;
    big.warnTooManyItems = [&warnings] { ++warnings; };
    big.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A parent with children among the top-level rows: two runs of rows.
    auto* parent = new QTreeWidgetItem(&big);
    // The parent and its nine children make ten items, hence the next loop starts at 10 and the
    // total is exactly c.items. The parent stays folded, yet its children count towards the
    // selection.
    for (int child = 0; child < 9; ++child) new QTreeWidgetItem(parent);
    for (int row = 10; row < c.items; ++row) new QTreeWidgetItem(&big);
    // The second press must neither warn again nor change the selection.
    for (int round = 0; round < 2; ++round) {
      QKeyEvent event(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
      big.keyPressEvent(&event);
    }
    EXPECT_EQ(big.selectionModel()->selectedRows().size(), c.selected) << c.items;
    EXPECT_EQ(warnings, c.warnings) << c.items;
  }
}

TEST_F(TirselTreeWidgetTest, DeleteAsksForTheSelectionWithChildrenOnlyWithShift) {
  std::vector<bool> asked;
  tree.deleteSelected = [&asked](bool withChildren) { asked.push_back(withChildren); };
  // The tree is empty here, so the request arrives even with nothing selected.
  press(Qt::Key_Delete, Qt::NoModifier);
  press(Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));
}

TEST_F(TirselTreeWidgetTest, ExpandingASelectedRowExpandsTheOtherSelectedRows) {
  tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
  std::vector<QTreeWidgetItem*> parents;
  for (int row = 0; row < 4; ++row) {
    auto* parent = new QTreeWidgetItem(&tree);
    // The inner item is the child and the outer one the grandchild, which gives the child
    // something to unfold.
    new QTreeWidgetItem(new QTreeWidgetItem(parent));
    parents.push_back(parent);
  }
  // The fourth row stays unselected as the control.
  for (int row = 0; row < 3; ++row) parents[static_cast<size_t>(row)]->setSelected(true);
  parents[0]->setExpanded(true);
  EXPECT_TRUE(parents[1]->isExpanded());
  EXPECT_TRUE(parents[2]->isExpanded());
  EXPECT_FALSE(parents[3]->isExpanded());
  // Without Shift the grandchildren's parents stay folded.
  EXPECT_FALSE(parents[0]->child(0)->isExpanded());
  // Folding starts from another row than the unfolding did, so any selected row can lead.
  parents[1]->setExpanded(false);
  EXPECT_FALSE(parents[0]->isExpanded());
}

TEST_F(TirselTreeWidgetTest, TheStatesListReportsADoubleClickOnceAndNoneOnAReservedEntry) {
  TirselSceneStatesListWidget list;
  list.addItem(QStringLiteral("SAVED SCENE"));
  list.addItem(QStringLiteral("Evening"));
  list.resize(200, 200);
  list.show();
  std::vector<QString> clicked;
  QObject::connect(&list, &QListWidget::itemDoubleClicked, &list,
                   [&clicked](QListWidgetItem* item) { clicked.push_back(item->text()); });
  for (int row = 0; row < 2; ++row) {
    const QPoint at = list.visualItemRect(list.item(row)).center();
    // Qt's item views report a double click only on the row that was pressed before, so a press
    // has to come first.
    QMouseEvent press(QEvent::MouseButtonPress, at, list.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, list.viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &press);
    QCoreApplication::sendEvent(list.viewport(), &twice);
  }
  // Row 0 is the reserved entry and adds nothing; row 1 adds its text once.
  EXPECT_EQ(clicked, std::vector<QString>{QStringLiteral("Evening")});
}

}  // namespace
