// The resolution editor of the Camera page: a keep-alive tool window that
// stays open, beside the page's "Resolution" toggle.

#include <QVBoxLayout>

#include "gui/camera_options.h"
#include "gui/tirsel_main_window.h"
#include "gui/widgets/adv_setting_button.h"
#include "gui/widgets/resolution_combo_box.h"
#include "gui/window_host.h"

void TirselMainWindow::buildResolutionTool() {
  const CameraOptionsWidgets& camera = panelParts.cameraPanel.widgets;
  // Without the preset box or the toggle no dialog is built and nothing is connected, so
  // onResolutionToggle is never reached through the toggle with no dialog to show.
  if (camera.resolutionPreset == nullptr || camera.resolutionToggle == nullptr) return;
  resolutionDialog = new TirselToolDialog(true, true, this);
  resolutionDialog->setObjectName(QStringLiteral("resolutionToolDialog"));
  auto* box = new QWidget(resolutionDialog);
  box->setObjectName(QStringLiteral("toolBox"));
  box->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(resolutionDialog);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(box);
  auto* boxColumn = new QVBoxLayout(box);
  boxColumn->setContentsMargins(10, 10, 10, 10);
  // The second callback reads the window's resolution when it is called, not the size at build
  // time.
  resolutionEditor = new TirselResolutionWidget(
      camera.resolutionPreset, [this](int width, int height) { host.onResolutionChange(width, height); },
      [this] { setRenderResolution(resolution.width(), resolution.height()); }, box);
  boxColumn->addWidget(resolutionEditor);
  resolutionDialog->adjustSize();
  resolutionDialog->hide();
  TirselAdvSettingButton* toggle = camera.resolutionToggle;
  connect(toggle, &QAbstractButton::toggled, this, &TirselMainWindow::onResolutionToggle);
  // Hiding the dialog by any route releases the toggle. The blocker keeps that from emitting
  // toggled, which would run onResolutionToggle and hide the dialog again.
  connect(resolutionDialog, &TirselToolDialog::tirselToolDialogHidden, toggle, [toggle] {
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(false);
  });
}

void TirselMainWindow::onResolutionToggle(bool open) {
  if (!open) {
    resolutionDialog->hide();
    return;
  }
  resolutionDialog->show();
  // Placed after show(), because Qt finishes a window's layout when it is first shown.
  placePopupBeside(*resolutionDialog, *panelParts.cameraPanel.widgets.resolutionToggle);
  resolutionDialog->raise();
  resolutionDialog->activateWindow();
}
