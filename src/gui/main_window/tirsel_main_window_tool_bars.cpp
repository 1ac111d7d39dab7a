// The creation tool bar, the launcher of the drop-down panels with the
// navigation panel's actions, and the "Create scene state" pop-up.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/panels/tools/creation_tool_bar.h"
#include "gui/commands/shortcut_bindings.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/panels/lights/placement_panels.h"
#include "gui/browsers/material_browser.h"
#include "gui/browsers/scene_states_panel.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/panels/tools/tool_panels.h"
#include "gui/main_window/window_host.h"
#include "props/app_props.h"
#include "props/scene_props.h"

void TirselMainWindow::connectToolBars() {
  const CreationToolBarWidgets& creation = panelParts.creation;
  // The asset library's browser opens from the creation bar as from its
  // menu.
  if (creation.bar != nullptr && ambrelBrowser != nullptr)
    creation.bar->insertAction(creation.bar->actions().value(0), ambrelBrowser);
  for (const auto& [action, kind] : creation.objects) {
    connect(action, &QAction::triggered, this, [this, kind = kind] {
      // A decal made from the Materials page goes on a material shown there.
      const auto* pages = qobject_cast<QStackedWidget*>(panelParts.rightSideBar);
      const bool materialsShown =
          pages != nullptr && panelParts.materialsPage != nullptr && pages->currentWidget() == panelParts.materialsPage;
      if (kind != kNewDecalKind || !materialsShown) showObjectsTab();
      host.onObjectsNew(kind, NewLightRequest{0, false});
    });
  }
  if (creation.lightButton != nullptr && creation.lightMenu != nullptr) {
    connect(creation.lightButton, &QToolButton::clicked, this, [button = creation.lightButton, menu = creation.lightMenu] {
      if (menu->isVisible())
        menu->hide();
      else
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
  }
  for (const auto& [action, request] : creation.lightTypes) {
    connect(action, &QAction::triggered, this, [this, request = request] {
      showObjectsTab();
      host.onObjectsNew(kNewLightKind, request);
    });
  }
  if (creation.camera != nullptr) connect(creation.camera, &QAction::triggered, this, [this] { host.addCameraOfView(); });
  if (creation.sceneState != nullptr)
    connect(creation.sceneState, &QAction::triggered, this, [this] { onCreateSceneStateButtonClicked(true); });

  connectPinButton();
  if (QAction* upscale = panelParts.renderSettings.upscaleInteractive; upscale != nullptr) {
    connect(upscale, &QAction::triggered, this, [this](bool on) {
      props.setUpscaleInteractive(on);
      Q_EMIT upscaleToggled(on);
    });
    connect(&props, &AppProps::upscaleInteractiveChanged, upscale, &QAction::setChecked);
  }
  connectToolPanelLauncher(panelParts.launcher);
  // Escape on a launcher button reaches its bar, and through the window
  // closes the open panel; so does every panel but the view filters.
  if (panelParts.launcher.bar != nullptr) panelParts.launcher.bar->installEventFilter(this);
  for (size_t index = 0; index < panelParts.launcher.panels.size(); ++index)
    if (QWidget* panel = panelParts.launcher.panels[index]; panel != nullptr && index != kViewFilterToolPanel)
      panel->installEventFilter(this);
  const NavigationWidgets& navigation = panelParts.navigation;
  const RenderControlWidgets& controls = panelParts.render;
  if (navigation.freeLook != nullptr) {
    addCommandAction(kFirstPersonCommand, navigation.freeLook);
    connect(navigation.freeLook, &QAction::triggered, this, [this] { host.onFirstPerson(true); });
  }
  if (QAction* precision = navigation.mousePrecision; precision != nullptr) {
    connect(precision, &QAction::triggered, this, [this, precision](bool fine) {
      host.setFineMouseNavigation(fine);
      const QString icon = fine ? QStringLiteral(":/res/icons/mousedevice_speed_grey.svg")
                                : QStringLiteral(":/res/icons/mousedevice_speed_blue.svg");
      precision->setIcon(QIcon(icon));
      precision->setProperty(kIconPathProperty, icon);
    });
  }
  if (QAction* collision = controls.collision; collision != nullptr) {
    addCommandAction(kCameraCollisionCommand, collision);
    connect(collision, &QAction::toggled, this, [this](bool on) { setCamCollisions(on, false); });
    // A change from elsewhere moves the action and the rows quietly: only
    // the user's toggle is reported. The toggle's own change finds the
    // action already moved and is done.
    connect(&host.sceneProps(), &SceneProps::camCollisionsUIChanged, collision, [this, collision](bool on) {
      if (collision->isChecked() == on) return;
      {
        const QSignalBlocker quiet(collision);
        collision->setChecked(on);
      }
      setCamCollisions(on, true);
    });
  }
  connectViewFilters();
  if (navigation.gridOverlay != nullptr)
    connect(navigation.gridOverlay, &QAction::triggered, this, &TirselMainWindow::gridOverlayToggled);
  // A right click on "Grid Overlay" opens its window.
  if (const CameraToolPanelWidgets& camera = panelParts.toolPanels.camera; camera.bar != nullptr)
    if (QWidget* grid = camera.bar->widgetForAction(navigation.gridOverlay)) grid->installEventFilter(this);
  for (size_t pivot = 0; pivot < controls.pivotActions.size(); ++pivot) {
    QAction* action = controls.pivotActions[pivot];
    if (action == nullptr) continue;
    // The setting's change shows the action on the pivot button.
    connect(action, &QAction::triggered, this,
            [this, type = static_cast<int>(pivot)] { props.setNavigationPivotType(type); });
  }
}

void TirselMainWindow::connectViewFilters() {
  const ViewFilterWidgets& filter = panelParts.toolPanels.viewFilter;
  // Partly checked counts as on.
  if (QCheckBox* lights = filter.lightGizmos; lights != nullptr) {
    connect(lights, &QCheckBox::stateChanged, this, [this](int state) { host.onLightGizmosToggled(state != 0); });
    // Its key switches the box between on and off.
    auto* toggle = new QAction(windowText("Toggle light gizmos"), this);
    addAction(toggle);
    addCommandAction(kLightGizmosCommand, toggle);
    connect(toggle, &QAction::triggered, lights, [lights] {
      lights->setCheckState(lights->checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
    });
  }
  if (QCheckBox* cameras = filter.cameraGizmos; cameras != nullptr)
    connect(cameras, &QCheckBox::stateChanged, this, [this](int state) { host.onCameraGizmosToggled(state != 0); });
}

void TirselMainWindow::showPlacedLightType(int lightType, bool disc) {
  QComboBox* type = panelParts.placeLights.lightType;
  if (type == nullptr) return;
  const int index = type->findData(disc ? -lightType : lightType);
  if (index < 0 || index == type->currentIndex()) return;
  const QSignalBlocker quiet(type);
  type->setCurrentIndex(index);
}

void TirselMainWindow::choosePlacedLightEntry(int index) {
  QComboBox* type = panelParts.placeLights.lightType;
  if (type != nullptr && index >= 0 && index < type->count()) type->setCurrentIndex(index);
}

void TirselMainWindow::connectPinButton() {
  // Checkable, so that its shortcut flips the setting rather than passing
  // "off" each time.
  pinAction = new QAction(windowText("Always on top"), this);
  pinAction->setCheckable(true);
  addAction(pinAction);
  addCommandAction(kAlwaysOnTopCommand, pinAction);
  connect(pinAction, &QAction::triggered, this, [this](bool on) { props.setAlwaysOnTop(on); });
  QPushButton* pin = panelParts.pinButton;
  if (pin != nullptr) connect(pin, &QPushButton::clicked, pinAction, &QAction::triggered);
  connect(&props, &AppProps::alwaysOnTopChanged, this, [this, pin](bool on) {
    const QSignalBlocker quietAction(pinAction);
    pinAction->setChecked(on);
    if (pin == nullptr) return;
    const QSignalBlocker quietButton(pin);
    pin->setChecked(on);
  });
}

namespace {

// The right side bar shows `page`, its tab `key` current.
void showRightPage(const MainWindowPanelWidgets& panels, QWidget* page, const QString& key) {
  auto* pages = qobject_cast<QStackedWidget*>(panels.rightSideBar);
  if (pages == nullptr || page == nullptr) return;
  pages->setCurrentWidget(page);
  if (TirselSideBar* tabs = panels.rightTabs; tabs != nullptr)
    if (const int tab = tabs->tabIndexForKey(key); tab >= 0) tabs->setCurrentIndex(tab);
}

}  // namespace

void TirselMainWindow::showObjectsTab() { showRightPage(panelParts, panelParts.objectsPage, QStringLiteral("Objects")); }

void TirselMainWindow::showMaterialsTab() {
  showRightPage(panelParts, panelParts.materialsPage, QStringLiteral("Materials"));
}

kldx::Material* TirselMainWindow::browserMaterialForDecal(bool onlyWhenShown) const {
  if (materials == nullptr) return nullptr;
  const auto* pages = qobject_cast<QStackedWidget*>(panelParts.rightSideBar);
  const bool shown = pages != nullptr && panelParts.materialsPage != nullptr &&
                     pages->currentWidget() == panelParts.materialsPage && pages->isVisible();
  return !onlyWhenShown || shown ? materials->currentMaterial() : nullptr;
}

void TirselMainWindow::onCreateSceneStateButtonClicked(bool openFromMainWindow) {
  if (sceneStatePopup == nullptr) {
    sceneStatePopup = new TirselToolDialog(true, true, this);
    sceneStatePopup->setMouseTracking(true);
    auto* column = new QVBoxLayout(sceneStatePopup);
    auto* box = new TirselGroupBox(TirselSceneStatesWidget::tr("Create scene state"), sceneStatePopup);
    box->setObjectName(QStringLiteral("toolBox"));
    column->addWidget(box);
    auto* grid = new TirselGroupBoxLayout(box);
    sceneStateName = new QLineEdit(box);
    grid->addWidget(sceneStateName, 1, 0, 1, 2);
    auto* cancel = new QPushButton(TirselSceneStatesWidget::tr("Cancel"), box);
    cancel->setObjectName(QStringLiteral("secondaryButton"));
    auto* create = new QPushButton(TirselSceneStatesWidget::tr("Create"), box);
    create->setObjectName(QStringLiteral("primaryButton"));
    // Neither button is the dialog's default, which would take a Return
    // that a click gave them the focus for: Return in the name field
    // creates the state, as the Create button does.
    for (QPushButton* button : {cancel, create}) button->setAutoDefault(false);
    connect(sceneStateName, &QLineEdit::returnPressed, sceneStatePopup, &QDialog::accept);
    grid->addWidget(cancel, 2, 0);
    grid->addWidget(create, 2, 1);
    connect(cancel, &QPushButton::clicked, sceneStatePopup, &QDialog::reject);
    connect(create, &QPushButton::clicked, sceneStatePopup, &QDialog::accept);
    connect(sceneStatePopup, &QDialog::accepted, this, [this] { sceneStates->onCreateSceneState(sceneStateName->text()); });
  }
  sceneStateName->setText(host.uniqueSceneStateName(TirselSceneStatesWidget::tr("Scene state")));
  QPoint position = QCursor::pos();
  QPalette::ColorRole background = QPalette::Mid;
  if (const QToolBar* bar = panelParts.creation.bar; openFromMainWindow && bar != nullptr) {
    position = bar->mapToGlobal(QPoint(0, bar->height())) + QPoint(-60, -10);
    background = QPalette::Base;
  }
  if (auto* box = sceneStatePopup->findChild<QGroupBox*>(QStringLiteral("toolBox")))
    box->setStyleSheet(QStringLiteral("QGroupBox { background-color: %1 }").arg(palette().color(background).name()));
  sceneStatePopup->move(position);
  sceneStatePopup->show();
  sceneStatePopup->activateWindow();
  sceneStateName->setFocus();
  sceneStateName->selectAll();
}
