// The move gizmo in the window on a private X display: the mouse over an
// arrow of the manipulator takes that arrow, a press grabs it and a drag
// moves the selected sphere along it, which stays selected; a pivot a
// configuration brings back moves the manipulator there.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QTemporaryDir>
#include <QToolBar>

#include "gui/panels/main_window_panels.h"
#include "window_gizmo_fixture.h"

namespace {

TEST_F(WindowGizmoTest, DraggingAMoveArrowMovesTheSphereWhichStaysSelected) {
  const QPoint origin = selectSphereWithTool(QStringLiteral("Move"));
  ASSERT_FALSE(HasFailure());
  const int32_t sphere = sphereObject();
  const std::optional<QPoint> arrow = handleUnderMouse(origin);
  ASSERT_TRUE(arrow) << "no arrow around " << origin.x() << "," << origin.y();
  const int32_t handle = manipulator().handle;
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  runFor(200);
  window->grab().save(QString(PELLORN_SHOTS_DIR) + "/window_move_gizmo_hover.png");

  const KUtils::Vector before = placeOf(sphere);
  // Further out along the arrow, 60 pixels.
  const QPointF outwards = QPointF(*arrow - origin) / std::hypot((*arrow - origin).x(), (*arrow - origin).y());
  const QPoint away = *arrow + (outwards * 60.0).toPoint();
  dragHandle(*arrow, away);
  window->grab().save(QString(PELLORN_SHOTS_DIR) + "/window_move_gizmo_dragged.png");

  const KUtils::Vector after = placeOf(sphere);
  const KUtils::Vector moved = after - before;
  EXPECT_GT(KUtils::length(moved), 1e-3f) << "the drag did not move the sphere";
  // Along the arrow's axis only.
  const float along[3] = {moved.x, moved.y, moved.z};
  for (int axis = 0; axis < 3; ++axis) {
    if (axis == handle - 1) continue;
    EXPECT_NEAR(along[axis], 0.0f, 1e-3f) << "axis " << axis << " of handle " << handle;
  }
  const std::vector<int32_t> selected = app->editing()->objects().selectedObjects();
  EXPECT_EQ(selected, std::vector<int32_t>{sphere}) << "the press deselected the sphere";
}

// The sphere's pivot moved to the bottom of its box from the pivot window,
// saved, then undone; the file opened as a configuration onto the scene
// brings the pivot back, and with the sphere still selected the manipulator
// and the window's pivot fields show it there.
TEST_F(WindowGizmoTest, AReplayedPivotMovesTheManipulatorOfTheSelection) {
  const QPoint centre = selectSphereWithTool(QStringLiteral("Move"));
  ASSERT_FALSE(HasFailure());
  const int32_t sphere = sphereObject();
  const MainWindowPanelWidgets& panels = window->panelWidgets();
  QWidget* pivotButton = nullptr;
  for (QToolBar* bar : window->findChildren<QToolBar*>())
    if (QWidget* button = bar->widgetForAction(panels.render.movePivot)) pivotButton = button;
  ASSERT_TRUE(pivotButton);
  // A right press opens the pivot window.
  const QPointF at(pivotButton->width() / 2.0, pivotButton->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, pivotButton->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(pivotButton, &press);
  runFor(100);
  const TransformToolDialogWidgets& dialogs = panels.toolDialogs;
  ASSERT_TRUE(dialogs.dialogs[TransformToolDialogWidgets::kPivotDialog]->isVisible());
  QTest::mouseClick(dialogs.pivotToBottomCenter, Qt::LeftButton);
  runFor(200);
  const QPoint bottom = gizmoOriginOnScreen();
  ASSERT_GT(bottom.y(), centre.y() + 5) << "the pivot did not move down the view";
  const std::array<double, 3> shownAtBottom{dialogs.fields.pivotValues[0]->value(),
                                            dialogs.fields.pivotValues[1]->value(),
                                            dialogs.fields.pivotValues[2]->value()};

  QTemporaryDir dir;
  const QString saved = dir.filePath(QStringLiteral("pivot.pellorn"));
  chooseFile(saved);
  trigger("File", "Save Scene As...");
  undoFromEditMenu();
  runFor(200);
  ASSERT_LE(std::abs(gizmoOriginOnScreen().y() - centre.y()), 2) << "undo left the pivot at the bottom";

  chooseFile(saved);
  trigger("File", "Open Scene as Config Only...");
  runFor(300);
  ASSERT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{sphere});
  const QPoint replayed = gizmoOriginOnScreen();
  EXPECT_LE(std::abs(replayed.x() - bottom.x()) + std::abs(replayed.y() - bottom.y()), 2)
      << "the manipulator stays at " << replayed.y() << ", the pivot is at " << bottom.y();
  for (size_t axis = 0; axis < 3; ++axis)
    EXPECT_NEAR(dialogs.fields.pivotValues[axis]->value(), shownAtBottom[axis], 1e-3) << "pivot field " << axis;
}

}  // namespace
