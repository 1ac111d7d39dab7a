#pragma once
// The window's tool bars: the tools and their popups, snapping, the
// coordinate space, the navigation pivot, the creation bar with the
// "Create scene state" pop-up, the launcher of the drop-down panels with
// the navigation panel's actions, the view filters and the pin.

#include <QPoint>
#include <QPointer>

#include <memory>
#include <vector>

#include "gui/main_window/window_area.h"
#include "kutils/maths/vector.h"

class QAction;
class QDialog;
class QLineEdit;
class QWidget;
class TransformSnapping;
class TransformToolDialogs;
class WindowMenus;
class WindowSidePages;
struct MainWindowPanelWidgets;

class WindowToolBars : public WindowArea {
 public:
  // Over the panels the window was built with; the creation bar takes the
  // asset browser's action of `menus`.
  WindowToolBars(WindowShell& window, WindowHost& host, AppProps& props, const MainWindowPanelWidgets& parts,
                 const WindowMenus& menus, WindowSidePages& sidePages);
  ~WindowToolBars() override;

  // The snapping dialog's settings and the transform tools' dialogs, made
  // with the render controls.
  void makeSnapping();
  void makeToolDialogs();
  // The transform tools' dialogs show `count` selected objects.
  void updateToolDialogs(int count, const KUtils::Vector& translate, const KUtils::Vector& rotate,
                         const KUtils::Vector& scale, const KUtils::Vector& pivot, bool local);
  // The tool actions write the current tool; the tool bar follows it.
  void connectToolActions();
  // The creation bar, the drop-down panels' launcher and the navigation
  // panel's actions.
  void connectToolBars();

  void onToolChoice_internal(int tool);
  bool isToolEnabled(int tool) const;
  void toggleSnap();
  void setTranslateSnap(bool on);
  void setRotateSnap(bool on);
  void setScaleSnap(bool on);
  void applySnapping(bool on);
  void hideToolPopups();
  void restoreToolPopups();
  void onNavigationPivotTypeChanged(int navPivotType);
  void toggleCoordinateSpace();
  void showCoordinateSpace(bool local);
  void showPlacedLightType(int lightType, bool disc);
  void choosePlacedLightEntry(int index);
  void onCreateSceneStateButtonClicked(bool openFromMainWindow);
  // A right click on a transform tool's button opens (or, for the current
  // tool, shows or hides) its dialog, on the snap button the snapping
  // dialog; false for any other widget.
  bool openToolDialog(QObject* watched);

 private:
  void onToolGroupSelectChanged(bool group);
  void onCurrentToolChanged(int tool);
  // The tool-bar button that shows `action`; null when none does.
  QWidget* toolButtonOf(QAction* action) const;
  // The top bar's pin and its shortcut's action keep `alwaysOnTop`.
  void connectPinButton();
  void connectViewFilters();

  const MainWindowPanelWidgets& panelParts;
  const WindowMenus& menus;
  WindowSidePages& sidePages;
  std::unique_ptr<TransformSnapping> snapping;
  std::unique_ptr<TransformToolDialogs> toolDialogs;
  QAction* pinAction = nullptr;
  QDialog* sceneStatePopup = nullptr;
  QLineEdit* sceneStateName = nullptr;
  // Where the option popups open; (-1, -1) until a popup stores one.
  QPoint popupPosition{-1, -1};
  bool placeLightsPlaced = false;
  bool placeDecalsPlaced = false;
  // What hideToolPopups put away.
  std::vector<QPointer<QWidget>> hiddenToolPopups;
};

// The window's tool-bar members: TirselMainWindow takes them from here.
class WindowToolBarCalls {
 public:
  // Whether the tool's tool-bar button takes a click (1 select, 2 to 5
  // move, rotate, scale and move pivot, 9 pick focus point); false for
  // other tools. The tool keys ask before they switch.
  bool isToolEnabled(int tool) const { return area->isToolEnabled(tool); }
  // Snapping of the transform tools (the "Snap" action's state flipped).
  void toggleSnap() { area->toggleSnap(); }
  void setTranslateSnap(bool on) { area->setTranslateSnap(on); }
  void setRotateSnap(bool on) { area->setRotateSnap(on); }
  void setScaleSnap(bool on) { area->setScaleSnap(on); }
  void applySnapping(bool on) { area->applySnapping(on); }
  // The tools' popups put away while a live-link host edits, and shown
  // again afterwards.
  void hideToolPopups() { area->hideToolPopups(); }
  void restoreToolPopups() { area->restoreToolPopups(); }
  // Checks the chosen tool's action and opens its popups (tool numbers as
  // the application keeps them).
  void onToolChoice_internal(int tool) { area->onToolChoice_internal(tool); }
  // 0 ray hit, 1 target, 2 selection.
  void onNavigationPivotTypeChanged(int navPivotType) { area->onNavigationPivotTypeChanged(navPivotType); }
  // The space action flips between world and local space, or shows the
  // space the setting holds.
  void toggleCoordinateSpace() { area->toggleCoordinateSpace(); }
  void showCoordinateSpace(bool local) { area->showCoordinateSpace(local); }
  // The "Place lights" window shows the light type being placed, quietly.
  void showPlacedLightType(int lightType, bool disc) { area->showPlacedLightType(lightType, disc); }
  // Chooses entry `index` (0 the first) of the place-lights window's light
  // types, as picking it there does; nothing for an index it lacks.
  void choosePlacedLightEntry(int index) { area->choosePlacedLightEntry(index); }
  // The "Create scene state" pop-up with a free name: under the creation
  // bar from the window, else at the pointer. "Create" makes the state.
  void onCreateSceneStateButtonClicked(bool openFromMainWindow = true) {
    area->onCreateSceneStateButtonClicked(openFromMainWindow);
  }

 protected:
  // The owner's tool bars, bound before they are made; called only once
  // they are.
  explicit WindowToolBarCalls(const std::unique_ptr<WindowToolBars>& bars) : area(bars) {}
  ~WindowToolBarCalls() = default;

 private:
  const std::unique_ptr<WindowToolBars>& area;
};
