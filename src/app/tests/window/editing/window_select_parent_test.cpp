// Select > Select Parent in the window on a private X display: with a box
// of the sample picked in the outliner, the entry adds the group that holds
// it to the selection (the box stays selected), the outliner marks both
// rows, and Undo takes the group out again.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowSelectParentTest : public WindowAppTest {};

TEST_F(WindowSelectParentTest, SelectParentAddsTheGroupHoldingTheSelectedBox) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  ASSERT_TRUE(app->editing());
  const int32_t box = sceneObjectNamed("box2");
  const int32_t group = sceneObjectNamed("boxes");
  ASSERT_GE(box, 0);
  ASSERT_GE(group, 0);
  clickOutlinerRow(box);
  ASSERT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{box});

  trigger("Select", "Select Parent");
  runFor(50);
  std::vector<int32_t> selected = app->editing()->objects().selectedObjects();
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<int32_t>{std::min(box, group), std::max(box, group)}));
  TirselTreeWidget& tree = window->sceneOutliner()->tree();
  ASSERT_NE(tree.itemOf(group), nullptr);
  EXPECT_TRUE(tree.itemOf(group)->isSelected());
  EXPECT_TRUE(tree.itemOf(box)->isSelected());

  undoFromEditMenu();
  runFor(50);
  EXPECT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{box});
  EXPECT_FALSE(tree.itemOf(group)->isSelected());
}

}  // namespace
