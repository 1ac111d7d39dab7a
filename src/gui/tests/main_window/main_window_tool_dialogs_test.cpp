// The tools of the window's tool bar open their option dialogs: a right
// click on a transform tool makes it the tool and opens its dialog (or,
// for the current tool, shows or hides it), on "Snap" switches snapping on
// and opens the snapping dialog.
#include <QAction>
#include <QMouseEvent>
#include <QToolBar>

#include "gui/panels/render/render_controls.h"
#include "gui/panels/tools/transform_tool_dialogs.h"
#include "main_window_fixture.h"

namespace {

class MainWindowToolDialogs : public gui_test::MainWindowTest {
 protected:
  MainWindowToolDialogs() : window(makeWindow()) { window.show(); }

  const RenderControlWidgets& controls() const { return window.panelWidgets().render; }
  QWidget& dialog(int which) const {
    return *window.panelWidgets().toolDialogs.dialogs[static_cast<size_t>(which)];
  }
  QWidget& buttonOf(QAction* action) const {
    for (QToolBar* bar : window.panelWidgets().toolBars)
      if (QWidget* button = bar->widgetForAction(action)) return *button;
    ADD_FAILURE() << "no button";
    return window;
  }
  static void rightPress(QWidget& widget) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), widget.mapToGlobal(QPointF(2, 2)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
  }

  TirselMainWindow& window;
};

TEST_F(MainWindowToolDialogs, ARightClickOnATransformToolOpensItsDialogAndASecondClosesIt) {
  ASSERT_NE(controls().move, nullptr);
  rightPress(buttonOf(controls().move));
  EXPECT_EQ(props.currentTool(), 2);
  EXPECT_TRUE(controls().move->isChecked());
  EXPECT_TRUE(dialog(TransformToolDialogWidgets::kMoveDialog).isVisible());
  rightPress(buttonOf(controls().move));
  EXPECT_FALSE(dialog(TransformToolDialogWidgets::kMoveDialog).isVisible());
  EXPECT_EQ(props.currentTool(), 2);
}

// The rotate dialog, closed with its button, leaves its place for the scale
// dialog; an open dialog gives way to the next tool's.
TEST_F(MainWindowToolDialogs, ToolDialogsOpenWhereTheLastOneWasClosedAndGiveWayToTheNextTool) {
  rightPress(buttonOf(controls().rotate));
  QWidget& rotate = dialog(TransformToolDialogWidgets::kRotateDialog);
  rotate.move(321, 123);
  const QPoint place = rotate.pos();
  window.panelWidgets().toolDialogs.closeButtons[TransformToolDialogWidgets::kRotateDialog]->click();
  EXPECT_FALSE(rotate.isVisible());
  rightPress(buttonOf(controls().scale));
  QWidget& scale = dialog(TransformToolDialogWidgets::kScaleDialog);
  EXPECT_TRUE(scale.isVisible());
  EXPECT_EQ(scale.pos(), place);
  // A left choice of another tool swaps the open dialog for its own.
  controls().movePivot->trigger();
  EXPECT_EQ(props.currentTool(), 5);
  EXPECT_FALSE(scale.isVisible());
  EXPECT_TRUE(dialog(TransformToolDialogWidgets::kPivotDialog).isVisible());
  // Unchecking "Move Pivot" puts its dialog away; no tool hides the rest.
  controls().movePivot->trigger();
  EXPECT_EQ(props.currentTool(), 0);
  EXPECT_FALSE(dialog(TransformToolDialogWidgets::kPivotDialog).isVisible());
}

TEST_F(MainWindowToolDialogs, ARightClickOnSnapSwitchesSnappingOnAndOpensItsDialog) {
  QWidget& snapDialog = *window.panelWidgets().toolDialogs.snapping.dialog;
  rightPress(buttonOf(controls().move));
  ASSERT_TRUE(controls().snap->isVisible());
  EXPECT_FALSE(controls().snap->isChecked());
  rightPress(buttonOf(controls().snap));
  EXPECT_TRUE(controls().snap->isChecked());
  EXPECT_TRUE(snapDialog.isVisible());
  rightPress(buttonOf(controls().snap));
  EXPECT_TRUE(controls().snap->isChecked());
  EXPECT_FALSE(snapDialog.isVisible());
}

}  // namespace
