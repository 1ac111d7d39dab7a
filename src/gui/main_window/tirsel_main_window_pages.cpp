// The buttons of the side pages that belong to no tool bar, and the top
// bar's link to a newer version.

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QSize>
#include <QToolButton>
#include <QUrl>

#include "gui/camera_lister/camera_lister.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/panels/camera/camera_lister_header.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/browsers/material_browser.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/buttons/clickable_label.h"
#include "gui/main_window/window_host.h"
#include "props/app_props.h"

namespace {

// The import-parts flags of the lights and the camera imports.
constexpr int kImportLightsParts = 8;
constexpr int kImportCameraParts = 1;

}  // namespace

void TirselMainWindow::connectColorBalanceRanges() {
  const std::array<QAbstractButton*, 4>& ranges = panelParts.colorCorrections.rangeButtons;
  for (size_t range = 0; range < ranges.size(); ++range) {
    if (ranges[range] == nullptr) continue;
    // Only the button that became checked chooses its range.
    connect(ranges[range], &QAbstractButton::toggled, this, [this, range = static_cast<int>(range)](bool checked) {
      if (checked) showColorBalanceRange(true, range);
    });
  }
}

void TirselMainWindow::connectPageControls() {
  connectColorBalanceRanges();
  const RenderSettingsWidgets& settings = panelParts.renderSettings;
  if (settings.advanced != nullptr && settings.settingsPages != nullptr)
    connect(settings.advanced, &QAbstractButton::toggled, settings.settingsPages,
            [pages = settings.settingsPages](bool checked) { pages->setCurrentIndex(checked ? 0 : 1); });
  if (panelParts.importLights != nullptr)
    connect(panelParts.importLights, &QAbstractButton::clicked, this, [this] { onFileImport(&kImportLightsParts); });
  if (panelParts.importCamera != nullptr)
    connect(panelParts.importCamera, &QAbstractButton::clicked, this, [this] { onFileImport(&kImportCameraParts); });
  if (QAbstractButton* regenerate = panelParts.cameraPanel.widgets.regenerateDisplacement; regenerate != nullptr)
    connect(regenerate, &QAbstractButton::clicked, sidePages.get(), &WindowSidePages::regenerateDisplacement);
  if (panelParts.createCamera != nullptr)
    connect(panelParts.createCamera, &QAbstractButton::clicked, this, [this] { host.addCameraOfView(); });
  // The camera recording sits between the lister's create and import
  // buttons.
  if (QWidget* tools = panelParts.cameraListerTools; tools != nullptr) {
    if (auto* row = qobject_cast<QBoxLayout*>(tools->layout())) {
      auto* record = new QToolButton(tools);
      record->setDefaultAction(recordCameraAction());
      record->setIconSize(QSize(18, 18));
      record->setAutoRaise(true);
      row->insertWidget(1, record);
    }
  }
  sidePages->connectCameraLister();
}

QMessageBox::StandardButton TirselMainWindow::askWarning(const QString& text, QMessageBox::StandardButtons buttons) {
  return ask(QMessageBox::Warning, windowTitleText(), text, buttons);
}

void TirselMainWindow::clearSceneUi() {
  if (panelParts.ungroupLights != nullptr) panelParts.ungroupLights->setEnabled(false);
  sidePages->clearLists();
  // The queue's cameras and files belonged to the closed scene.
  if (TirselRenderStartDialog* renderStart = renderStartDialog()) renderStart->discardQueue();
  // Nothing of the closed scene stays selected.
  updateTransformPanel(0, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, props.useLocalSpace());
  if (QAction* recordCamera = recordCameraAction(); recordCamera->isChecked()) {
    recordCamera->setChecked(false);
    onRecord_internal(false);
  }
}

void TirselMainWindow::openWebAddress(const QUrl& address) {
  if (openUrl(address)) return;
  boxes->show(QMessageBox::Information, this, windowText("No browser"),
              windowText("No web browser could be opened. The address to open is:\n\n") + address.toString(),
              QMessageBox::Ok);
}

void TirselMainWindow::connectHomeButton() {
  if (panelParts.homeButton != nullptr)
    connect(panelParts.homeButton, &QToolButton::clicked, this, [this] {
      // The start screen opens other scenes: unsaved changes are offered
      // for saving first, and a cancel stays here.
      if (askToSaveChanges()) host.showHomeWindow();
    });
}
