#pragma once
// The side tool bar's launcher: five checkable actions, each opening its
// drop-down panel under the bar (opening one closes the others), and the
// navigation panel with its walk settings, collisions and pivot choice.

#include <array>

#include "gui/panels/camera/camera_tool_panel.h"
#include "gui/panels/headset_panel.h"

class QAction;
class QGroupBox;
class QToolBar;
class QVBoxLayout;
class QWidget;
struct NavigationWidgets;
struct RenderControlWidgets;
struct RenderSettingsWidgets;

enum ToolPanel : int {
  kCameraToolPanel,
  kNavigationToolPanel,
  kRenderToolPanel,
  kHeadsetToolPanel,
  kViewFilterToolPanel,
};

struct ToolPanelLauncher {
  QToolBar* bar = nullptr;
  // By `ToolPanel`; any may be missing.
  std::array<QAction*, 5> actions{};
  std::array<QWidget*, 5> panels{};
};

// Where an opened panel goes, relative to the launcher bar's bottom-left
// corner, and the width it takes at least.
inline constexpr int kToolPanelOffsetX = -13;
inline constexpr int kToolPanelOffsetY = -10;
inline constexpr int kToolPanelMinimumWidth = 175;

// The controls of the camera, headset and view filter panels.
struct ToolPanelWidgets {
  CameraToolPanelWidgets camera;
  HeadsetPanelWidgets headset;
  ViewFilterWidgets viewFilter;
};

// The common frame of a tool panel: a persistent, sticky tool window of
// `window` holding the group box "bgDark" titled `title`, whose column
// `rows` starts with 10 pixels of room.
QWidget* buildToolPanelFrame(QWidget& window, const char* title, QVBoxLayout*& rows, QGroupBox*& box);

// The launcher bar with its actions and panels as children of `window`,
// and after a separator the interactive upscaling action (both go to
// `settings`). The camera, navigation, headset and view filter panels fill
// `panels`, `navigation` and `controls`; the render panel is an empty frame
// until its contents exist.
ToolPanelLauncher buildToolPanelLauncher(QWidget& window, ToolPanelWidgets& panels, NavigationWidgets& navigation,
                                         RenderControlWidgets& controls, RenderSettingsWidgets& settings);

// The "Navigation" panel: a tool bar (free look, collisions, the pivot
// button with its three choices, mouse precision), the move speed, the eye
// height with the "Collisions" button, and the collisions group.
QWidget* buildNavigationPanel(QWidget& window, NavigationWidgets& navigation, RenderControlWidgets& controls);

// Each launcher action shows its panel when checked, closing the others,
// and hides it when unchecked.
void connectToolPanelLauncher(const ToolPanelLauncher& launcher);
// Closes the open panel by triggering its checked action.
void closeToolPanels(const ToolPanelLauncher& launcher);
