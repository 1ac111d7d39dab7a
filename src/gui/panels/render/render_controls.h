#pragma once
// What the render and navigation controls show: the resolution filter's
// action and tool tip, and the render-resolution read-out of the status bar.

#include <QSize>
#include <QString>

#include <array>

class QAbstractButton;
class QAction;
class QComboBox;
class QStackedWidget;
class QToolButton;
class QWidget;
class TirselDlssAction;

// The tool-bar controls the window keeps in step with the render state;
// the panels fill them, any may be missing.
struct RenderControlWidgets {
  // The tool actions, and the select tool button whose default action is
  // "Select" or "Select Group".
  QAction* select = nullptr;
  QAction* selectGroup = nullptr;
  QAction* move = nullptr;
  QAction* rotate = nullptr;
  QAction* scale = nullptr;
  QAction* pickFocus = nullptr;
  QAction* movePivot = nullptr;
  QToolButton* selectButton = nullptr;
  // Usable with "Snap" for the transform tools; the space action's dynamic
  // property "local" holds the space it shows.
  QAction* coordinateSpace = nullptr;
  QAction* openViewFilters = nullptr;
  // Checked while rendering runs.
  QAction* pause = nullptr;
  QAction* snap = nullptr;
  QAction* collision = nullptr;
  // The camera options' "Eye height" field and label and the "Collisions"
  // advanced-settings button.
  QWidget* eyeHeight = nullptr;
  QWidget* eyeHeightLabel = nullptr;
  QAbstractButton* collisionSettings = nullptr;
  // Ray hit, target, selection.
  QToolButton* pivotButton = nullptr;
  std::array<QAction*, 3> pivotActions{};
  QToolButton* resolutionFilterButton = nullptr;
  std::array<QAction*, 6> resolutionFilterActions{};
  // The tools' option popups.
  QWidget* movePopup = nullptr;
  QWidget* rotatePopup = nullptr;
  QWidget* scalePopup = nullptr;
  QWidget* movePivotPopup = nullptr;
  QWidget* snapPopup = nullptr;
  QWidget* placeLightsPanel = nullptr;
  QWidget* placeDecalsPanel = nullptr;
};

// The render-settings drop-down's controls; any may be missing.
struct RenderSettingsWidgets {
  QComboBox* viewMode = nullptr;
  // The page's "Advanced" radio button and the stack of settings pages it
  // switches.
  QAbstractButton* advanced = nullptr;
  QStackedWidget* settingsPages = nullptr;
  // The denoiser amount slider, its spin box and the "Toggle denoiser"
  // control: usable only in the beauty view.
  std::array<QWidget*, 3> denoiserControls{};
  QAction* upscaleInteractive = nullptr;
  TirselDlssAction* dlssPreset = nullptr;
  QAction* upscaleSeparator = nullptr;
};

struct ResolutionFilterLook {
  // Of the filter's six actions.
  int action;
  const char* icon;
  QString toolTip;
};
// Values outside 0-5 take the full viewport resolution.
ResolutionFilterLook resolutionFilterLook(int value);

struct ResolutionReadout {
  QString text;
  QString toolTip;
};
// `render` is the resolution the window was last given; the core renders
// at `internal` and writes `outputWidth` pixels across.
ResolutionReadout resolutionReadout(QSize render, QSize internal, int outputWidth);
