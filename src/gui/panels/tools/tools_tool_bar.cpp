/*
 * Fills a tool bar with checkable actions and builds the option dialogs that go with them, storing
 * the pointers in the panel structures. Each transform tool is made in two steps: its dialog is
 * built into the shared dialog store, then its pointer is copied beside the action as that tool's
 * popup. The snap dialog comes after the four transform dialogs because it picks up their fields.
 * Nothing here reacts to a click, so the actions do nothing until they are connected.
 */
#include "gui/panels/tools/tools_tool_bar.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>

#include <tuple>

#include "gui/main_window/main_window_texts.h"
#include "gui/panels/main_window_panels.h"
#include "gui/panels/render/render_controls.h"
#include "gui/panels/tools/transform_tool_dialogs.h"

namespace {

// The bar passed as `owner` becomes the action's parent and deletes it. The icon's resource path
// is kept as a property beside the icon, as a QIcon cannot tell which file it came from.
QAction* toolAction(QObject& owner, const char* text, const char* icon) {
  const QString path = QStringLiteral(":/res/icons/") + QString::fromLatin1(icon);
  auto* action = new QAction(QIcon(path), toolText(text), &owner);
  action->setProperty(kIconPathProperty, path);
  action->setCheckable(true);
  return action;
}

}  // namespace

void addToolsToToolBar(QToolBar& toolBar, QWidget& window, MainWindowPanelWidgets& panels) {
  QToolBar* bar = &toolBar;
  RenderControlWidgets& controls = panels.render;
  TransformToolDialogWidgets& dialogs = panels.toolDialogs;
  controls.select = toolAction(*bar, "Select", "select.svg");
  controls.selectGroup = toolAction(*bar, "Select Group", "select_group.svg");
  // One button carries both; a press and hold offers the other.
  bar->addAction(controls.select);
  // The bar makes a button for an action when the action is added, so this lookup has to follow
  // addAction. If the cast gives null, "Select Group" still exists as an action but hangs on no
  // button.
  auto* selectButton = qobject_cast<QToolButton*>(bar->widgetForAction(controls.select));
  if (selectButton != nullptr) selectButton->addAction(controls.selectGroup);
  controls.selectButton = selectButton;
  bar->addSeparator();
  // Each tuple names two members of the controls by pointer, so one loop body can fill three
  // different action and popup pairs.
  for (auto [slot, popup, dialog, text, icon] :
       {std::tuple{&RenderControlWidgets::move, &RenderControlWidgets::movePopup, TransformToolDialogWidgets::kMoveDialog,
                   "Move", "move.svg"},
        std::tuple{&RenderControlWidgets::rotate, &RenderControlWidgets::rotatePopup,
                   TransformToolDialogWidgets::kRotateDialog, "Rotate", "rotate.svg"},
        std::tuple{&RenderControlWidgets::scale, &RenderControlWidgets::scalePopup,
                   TransformToolDialogWidgets::kScaleDialog, "Scale", "scale.svg"}}) {
    QAction* action = toolAction(*bar, text, icon);
    bar->addAction(action);
    controls.*slot = action;
    addTransformToolDialog(window, dialogs, dialog);
    // Read after the dialog is built; before that the slot does not yet hold the new dialog.
    controls.*popup = dialogs.dialogs[static_cast<size_t>(dialog)];
  }
  bar->addSeparator();
  controls.movePivot = toolAction(*bar, "Move Pivot", "move_pivot.svg");
  bar->addAction(controls.movePivot);
  addTransformToolDialog(window, dialogs, TransformToolDialogWidgets::kPivotDialog);
  controls.movePivotPopup = dialogs.dialogs[TransformToolDialogWidgets::kPivotDialog];
  // "Snap" and the space serve the transform tools alone.
  bar->addSeparator();
  controls.snap = toolAction(*bar, "Snap", "snap.svg");
  bar->addAction(controls.snap);
  // Has to follow the move, rotate, scale and pivot dialogs, whose field pointers it copies.
  addSnapToolDialog(window, dialogs);
  controls.snapPopup = dialogs.snapping.dialog;
  // A copy of the pointers, taken once the dialog has filled them in; later changes to one
  // structure do not reach the other.
  panels.snapping = dialogs.snapping;
  const QString world = QStringLiteral(":/res/icons/coordinates_world_icon.svg");
  controls.coordinateSpace = bar->addAction(QIcon(world), windowText("World space"));
  // The starting property agrees with the world icon and text set above; all three describe the
  // same state and have to change together.
  controls.coordinateSpace->setProperty("local", false);
  controls.coordinateSpace->setProperty(kIconPathProperty, world);
  for (QAction* action : {controls.snap, controls.coordinateSpace}) action->setEnabled(false);
}

QLabel* makeNoSelectionLabel() {
  auto* label = new QLabel(windowText("No objects selected"));
  label->setAlignment(Qt::AlignCenter);
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  return label;
}
