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
    connect(regenerate, &QAbstractButton::clicked, this, &TirselMainWindow::regenerateDisplacement);
  if (panelParts.createCamera != nullptr)
    connect(panelParts.createCamera, &QAbstractButton::clicked, this, [this] { host.addCameraOfView(); });
  // The camera recording sits between the lister's create and import
  // buttons.
  if (QWidget* tools = panelParts.cameraListerTools; tools != nullptr) {
    if (auto* row = qobject_cast<QBoxLayout*>(tools->layout())) {
      auto* record = new QToolButton(tools);
      record->setDefaultAction(recordCamera);
      record->setIconSize(QSize(18, 18));
      record->setAutoRaise(true);
      row->insertWidget(1, record);
    }
  }
  // The camera lister below its tools, which gain its new-group button.
  if (QGridLayout* grid = panelParts.cameraListerGrid; grid != nullptr) {
    cameraListerWidget = new TirselCameraLister(host.cameraListerHost(), grid->parentWidget());
    cameraHeader = std::make_unique<CameraListerHeader>(*cameraListerWidget, *grid->parentWidget());
    // A camera deleted from its tile takes its scene object with it.
    cameraListerWidget->deleteSceneObject = [this](int32_t id) {
      if (outliner != nullptr) outliner->deleteObjectsById({id});
    };
    grid->addWidget(cameraHeader->row(), 2, 0);
    grid->addWidget(cameraListerWidget, 3, 0);
    // Beside the tools, the button that makes a camera group.
    auto* newGroup = new QPushButton(grid->parentWidget());
    const QString icon = QStringLiteral(":/res/icons/group_create_icon.svg");
    newGroup->setIcon(QIcon(icon));
    newGroup->setProperty(kIconPathProperty, icon);
    newGroup->setToolTip(tr("Create a camera group"));
    newGroup->setObjectName(QStringLiteral("newCameraGroup"));
    newGroup->setFixedSize(20, 20);
    newGroup->setIconSize(QSize(20, 20));
    grid->addWidget(newGroup, 0, 1);
    connect(newGroup, &QPushButton::clicked, cameraListerWidget, qOverload<>(&TirselCameraLister::onCreateGroup));
    connect(newGroup, &QPushButton::clicked, this, [this] { Q_EMIT cameraGroupCreated(); });
  }
}

QMessageBox::StandardButton TirselMainWindow::askWarning(const QString& text, QMessageBox::StandardButtons buttons) {
  return ask(QMessageBox::Warning, windowTitleText(), text, buttons);
}

void TirselMainWindow::onSelectionAvailable(bool selectionAvailable) {
  if (panelParts.ungroupLights != nullptr) panelParts.ungroupLights->setEnabled(selectionAvailable);
  if (materials != nullptr) materials->setObjectSelected(selectionAvailable);
}

void TirselMainWindow::clearSceneUi() {
  if (panelParts.ungroupLights != nullptr) panelParts.ungroupLights->setEnabled(false);
  lights->clear();
  outliner->clear();
  if (materials != nullptr) materials->fill({});
  // The queue's cameras and files belonged to the closed scene.
  if (renderStart) renderStart->discardQueue();
  // Nothing of the closed scene stays selected.
  updateTransformPanel(0, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, props.useLocalSpace());
  if (recordCamera->isChecked()) {
    recordCamera->setChecked(false);
    onRecord_internal(false);
  }
}

void TirselMainWindow::regenerateDisplacement() {
  QAbstractButton* button = panelParts.cameraPanel.widgets.regenerateDisplacement;
  if (button == nullptr) return;
  const QString text = button->text();
  button->setText(windowText("...updating meshes..."));
  button->setStyleSheet(
      QStringLiteral("QPushButton { background-color: %1 }").arg(palette().color(QPalette::Highlight).name()));
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);  // the busy text shows
  button->setText(text);
  button->setStyleSheet(QStringLiteral("QPushButton { background-color: transparent } QPushButton:hover { "
                                       "background-color: %1 }")
                            .arg(palette().color(QPalette::BrightText).name()));
  host.updateTessellationForView();
}

void TirselMainWindow::onUpdateAvailable(const QVersionNumber& /*version*/, const QString& name, const QString& url) {
  if (manualUpdateCheck) {
    // Once the user asked, every answer is a question, in place of the link.
    dropUpdateTag();
    if (ask(QMessageBox::Question, windowText("Update check"), name + windowText(" available.\nOpen download page?"),
            QMessageBox::Open | QMessageBox::Cancel) == QMessageBox::Open) {
      if (openUpdateLink(url)) Q_EMIT updateLinkClicked();
    }
    return;
  }
  if (panelParts.topBarExtras == nullptr) return;
  delete updateTag.data();  // a later notice replaces the earlier link
  updateTag = new TirselClickableLabel(name + windowText(" is available"), panelParts.topBar);
  updateTag->setObjectName(QStringLiteral("updateTag"));
  updateTag->setToolTip(windowText("Click to to open download page"));
  updateTag->setCursor(Qt::PointingHandCursor);
  connect(updateTag, &TirselClickableLabel::clicked, this, &TirselMainWindow::onUpdateLinkClicked);
  panelParts.topBarExtras->addWidget(updateTag);
  updateUrl = url;
}

void TirselMainWindow::onUpdateNotAvailable() {
  // Only a check the user asked for is answered.
  if (manualUpdateCheck)
    ask(QMessageBox::Information, windowText("Update check"),
        windowText("No updates found. You are running the latest version."), QMessageBox::Ok);
}

void TirselMainWindow::dropUpdateTag() {
  if (!updateTag) return;
  if (panelParts.topBarExtras != nullptr) panelParts.topBarExtras->removeWidget(updateTag);
  updateTag->hide();
  updateTag->deleteLater();
  updateTag = nullptr;
}

void TirselMainWindow::onUpdateLinkClicked() {
  if (!updateTag) return;
  dropUpdateTag();
  if (openUpdateLink(updateUrl)) Q_EMIT updateLinkClicked();
}

bool TirselMainWindow::openUpdateLink(const QString& url) {
  // The address comes from the remote version data: only a web page opens,
  // never a local file or another program's scheme.
  const QUrl link(url, QUrl::StrictMode);
  const QString scheme = link.scheme().toLower();
  if (!link.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
      link.host().isEmpty()) {
    qWarning("The update notice's download link is not a web address; it is not opened: %s", qUtf8Printable(url));
    return false;
  }
  openWebAddress(link);
  return true;
}

void TirselMainWindow::openWebAddress(const QUrl& address) {
  if (openUrl(address)) return;
  boxes->show(QMessageBox::Information, this, windowText("No browser"),
              windowText("No web browser could be opened. The address to open is:\n\n") + address.toString(),
              QMessageBox::Ok);
}
