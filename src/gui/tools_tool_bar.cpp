/*
 * Fills a tool bar from left to right with actions and stores them in the caller's controls
 * struct, so later code can reach them without searching the bar. The bar owns what is created
 * here, directly or through the select button, so the stored pointers are good only while it
 * lives. Nothing here connects an action or groups the tools to exclude each other.
 */
#include "gui/tools_tool_bar.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <utility>

#include "gui/main_window_texts.h"
#include "gui/render_controls.h"

namespace {

QAction* toolAction(QWidget& owner, const char* text) {
  auto* action = new QAction(windowText(text), &owner);
  action->setCheckable(true);
  return action;
}

}  // namespace

void addToolsToToolBar(QToolBar& toolBar, RenderControlWidgets& controls) {
  QToolBar* bar = &toolBar;
  controls.select = toolAction(*bar, "Select");
  controls.selectGroup = toolAction(*bar, "Select Group");
  auto* selectButton = new QToolButton(bar);
  auto* selectMenu = new QMenu(selectButton);
  selectMenu->addAction(controls.select);
  selectMenu->addAction(controls.selectGroup);
  selectButton->setMenu(selectMenu);
  selectButton->setPopupMode(QToolButton::MenuButtonPopup);
  selectButton->setDefaultAction(controls.select);
  bar->addWidget(selectButton);
  controls.selectButton = selectButton;
  // Each pair joins a member pointer with its label, so one more entry adds a tool. The members
  // must share one type, because the braced list can hold only one.
  for (auto [slot, text] : {std::pair{&RenderControlWidgets::move, "Move"}, std::pair{&RenderControlWidgets::rotate, "Rotate"},
                            std::pair{&RenderControlWidgets::scale, "Scale"},
                            std::pair{&RenderControlWidgets::movePivot, "Move Pivot"}}) {
    QAction* action = toolAction(*bar, text);
    action->setToolTip(windowText(text) + windowText(" (right click for options)"));
    bar->addAction(action);
    controls.*slot = action;
  }
  // "Snap" and the space show only for the transform tools.
  controls.snapSeparator = bar->addSeparator();
  controls.snap = toolAction(*bar, "Snap");
  bar->addAction(controls.snap);
  const QString world = QStringLiteral(":/res/icons/coordinates_world_icon.svg");
  controls.coordinateSpace = bar->addAction(QIcon(world), windowText("World space"));
  controls.coordinateSpace->setProperty("local", false);
  // A QIcon does not report the file it came from, so the path is kept beside it.
  controls.coordinateSpace->setProperty(kIconPathProperty, world);
  for (QAction* action : {controls.snapSeparator, controls.snap, controls.coordinateSpace}) action->setVisible(false);
  controls.pickFocus = toolAction(*bar, "Pick Focus Point");
  bar->addAction(controls.pickFocus);
}
