// The resolution editor of the Camera page: the box of the camera options'
// Resolution group, inline below the preset or in its keep-alive tool
// window that stays open.

#include <QGridLayout>

#include "gui/panels/camera/camera_options_panel.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "gui/main_window/window_host.h"

void TirselMainWindow::buildResolutionTool() {
  const CameraOptionsPanel& panel = panelParts.cameraPanel;
  const AdvancedCameraGroup& group = panel.advanced[kResolutionGroup];
  auto* grid = group.groupBox != nullptr ? qobject_cast<QGridLayout*>(group.groupBox->layout()) : nullptr;
  if (panel.widgets.resolutionPreset == nullptr || grid == nullptr) return;
  resolutionDialog = qobject_cast<TirselToolDialog*>(group.dialog);
  resolutionEditor = new TirselResolutionWidget(
      panel.widgets.resolutionPreset, [this](int width, int height) { host.onResolutionChange(width, height); },
      [this] { setRenderResolution(resolution.width(), resolution.height()); }, group.groupBox);
  grid->addWidget(resolutionEditor, 0, 0, 1, 3);
}
