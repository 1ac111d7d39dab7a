#pragma once
// Two of the launcher's tool panels: "Camera" (auto-exposure, the focus
// picking tool, the grid overlay with its window, exposure bias and the
// auto-exposure clamp) and "View filter" (the light and camera gizmo
// switches).

#include "gui/widgets/values/slider_spinner.h"

class QAction;
class QCheckBox;
class QToolBar;
class QWidget;
class PropertyUILinksManager;
class TirselColorButton;
struct NavigationWidgets;

namespace kldx {
class PropertyList;
}  // namespace kldx

struct CameraToolPanelWidgets {
  QToolBar* bar = nullptr;
  QAction* autoExposure = nullptr;
  // Checkable; a tool of the tool group (tool 9).
  QAction* pickFocus = nullptr;
  TirselColorButton* gridColor = nullptr;
  TirselDoubleSliderSpinner* exposureBias = nullptr;
  TirselDoubleSliderSpinner* autoExposureClamp = nullptr;
};

struct ViewFilterWidgets {
  // Tri-state, checked at start; partly checked counts as on.
  QCheckBox* lightGizmos = nullptr;
  QCheckBox* cameraGizmos = nullptr;
};

// The "Camera" panel as a hidden tool window of `window`; its grid overlay
// action and window go to `navigation`.
QWidget* buildCameraToolPanel(QWidget& window, CameraToolPanelWidgets& camera, NavigationWidgets& navigation);

// Ties the auto-exposure switch, the exposure bias and the auto-exposure
// clamp to the post-processing options `auto_exposure`, `exposure` and
// `auto_exposure_clamp` through `links`: edits are undo steps, and changes
// from anywhere come back into the panel. The controls keep their captions.
void linkCameraToolPanel(PropertyUILinksManager& links, const CameraToolPanelWidgets& camera,
                         kldx::PropertyList& postProcessing);

// The "View filter" panel as a hidden tool window of `window`.
QWidget* buildViewFilterPanel(QWidget& window, ViewFilterWidgets& filter);
