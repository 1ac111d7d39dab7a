#pragma once
// The panels and bars around the viewport: the top bar (home button, menu
// bar, update-notice box and pin), the two side bars with their tab bars
// over the camera, colour, render, environment, lights, objects, materials
// and states pages, and the tool row with the tools, creation and
// launcher bars, their tool panels and tool windows. The builder makes the
// widgets; the window connects them.

#include <vector>

#include "gui/panels/camera/advanced_camera_options.h"
#include "gui/panels/camera/camera_options.h"
#include "gui/panels/camera/camera_options_panel.h"
#include "gui/color_corrections.h"
#include "gui/panels/tools/creation_tool_bar.h"
#include "gui/panels/headset_panel.h"
#include "gui/panels/lights/light_lister.h"
#include "gui/panels/camera/navigation_controls.h"
#include "gui/panels/render/render_tool_panel.h"
#include "gui/panels/side_pages.h"
#include "gui/panels/lights/placement_panels.h"
#include "gui/panels/render/render_controls.h"
#include "gui/panels/tools/tool_panels.h"
#include "gui/transform_panel.h"
#include "gui/panels/tools/transform_snapping.h"
#include "gui/panels/tools/transform_tool_dialogs.h"

class TirselColorButton;
class QAbstractButton;
class QAction;
class QHBoxLayout;
class QMenuBar;
class QPushButton;
class QToolBar;
class QToolButton;
class QGridLayout;
class QWidget;
class TirselSideBar;

struct MainWindowPanelWidgets {
  QWidget* topBar = nullptr;
  // Square buttons at the bar's ends; the pin is checkable.
  QPushButton* homeButton = nullptr;
  QPushButton* pinButton = nullptr;
  // Where widgets placed later go in the top bar.
  QHBoxLayout* topBarExtras = nullptr;
  // The light lister header's "Import lights from file", and the camera
  // lister's buttons that make a camera of the view and import cameras.
  QAbstractButton* importLights = nullptr;
  // "Ungroup selected lights": usable while something is selected.
  QAbstractButton* ungroupLights = nullptr;
  QAbstractButton* createCamera = nullptr;
  QAbstractButton* importCamera = nullptr;
  // The camera lister's row of tools: the create and import buttons,
  // between which the window puts a button of its camera recording.
  QWidget* cameraListerTools = nullptr;
  // The "Camera lister" box's grid: the lister goes below the tools.
  QGridLayout* cameraListerGrid = nullptr;
  // The side bars' panel stacks, and the tab bars that choose their pages.
  QWidget* leftSideBar = nullptr;
  QWidget* rightSideBar = nullptr;
  TirselSideBar* leftTabs = nullptr;
  TirselSideBar* rightTabs = nullptr;
  // The row of tool bars under the top bar: the tools, the creation bar
  // and the launcher of the drop-down panels.
  QWidget* toolGroups = nullptr;
  CreationToolBarWidgets creation;
  ToolPanelLauncher launcher;
  // The camera, headset and view filter panels' controls.
  ToolPanelWidgets toolPanels;
  // The launcher's headset action, hidden until asked for.
  QAction* headsetAction = nullptr;
  // The tools and creation bars, which a live-link session puts away; the
  // launcher stays.
  std::vector<QToolBar*> toolBars;
  RenderControlWidgets render;
  RenderSettingsWidgets renderSettings;
  SnappingControls snapping;
  TransformPanelWidgets transformPanel;
  // The transform tools' floating dialogs.
  TransformToolDialogWidgets toolDialogs;
  PlaceLightsWidgets placeLights;
  PlaceDecalsWidgets placeDecals;
  NavigationWidgets navigation;
  // The grid overlay's line colour.
  TirselColorButton* gridColor = nullptr;
  ColorCorrectionWidgets colorCorrections;
  AdvancedCameraGroups advancedCamera;
  LightListerWidgets lightLister;
  // The Objects page, whose column the window puts the outliner at the
  // top of.
  QWidget* objectsPage = nullptr;
  // The Materials page, which a new decal does not leave.
  QWidget* materialsPage = nullptr;
  // The States page, which the window fills with the scene-states panel.
  QWidget* statesPage = nullptr;
  // The camera options' controls and their rows as their panel lays them
  // out, in its box on the camera options page (no box where the panels
  // leave it out).
  CameraOptionsPanel cameraPanel;
  // The left stack's page of the camera options.
  int cameraOptionsPage = -1;
  SidePageWidgets sidePages;
  // The launcher's "Render settings" panel.
  RenderToolPanelWidgets renderTool;
  // The Environment page's "Sun" widget, which takes the sun's panel, and
  // the fold-out it starts in.
  QWidget* lightingSunGroup = nullptr;
  QToolButton* lightingSunRollout = nullptr;
};

class MainWindowPanels {
 public:
  virtual ~MainWindowPanels() = default;
  // Everything as children of `window`; the top bar takes `menus`.
  virtual MainWindowPanelWidgets build(QWidget& window, QMenuBar& menus) = 0;

 protected:
  MainWindowPanels() = default;
  MainWindowPanels(const MainWindowPanels&) = default;
  MainWindowPanels& operator=(const MainWindowPanels&) = default;
};

// The program's panels; tests hand the window their own in its place.
class WindowPanelsBuilder final : public MainWindowPanels {
 public:
  MainWindowPanelWidgets build(QWidget& window, QMenuBar& menus) override;
};
