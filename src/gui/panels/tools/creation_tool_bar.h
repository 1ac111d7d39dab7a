#pragma once
// The creation tool bar: new scatter, fur, decal, clipper and water
// objects, a light of a type chosen from its menu, a camera of the view and
// a scene state. The window answers its actions.

#include <utility>
#include <vector>

#include "gui/panels/lights/placement_panels.h"

class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;

struct CreationToolBarWidgets {
  QToolBar* bar = nullptr;
  // Each object action with the object kind it makes, in bar order.
  std::vector<std::pair<QAction*, int>> objects;
  // "Create new Light object", its tool-bar button (a click opens or
  // closes the menu) and the menu's light types.
  QAction* light = nullptr;
  QToolButton* lightButton = nullptr;
  QMenu* lightMenu = nullptr;
  std::vector<std::pair<QAction*, NewLightRequest>> lightTypes;
  QAction* camera = nullptr;
  QAction* sceneState = nullptr;
};

// The bar and its actions as children of `window`.
CreationToolBarWidgets buildCreationToolBar(QWidget& window);
