// The scene outliner of the Objects page, the scene-states panel of the
// States page, and the window's calls that keep them and the light rows in
// step with the scene.

#include <QBoxLayout>
#include <QGridLayout>
#include <QStackedWidget>
#include <QMessageBox>
#include <QVBoxLayout>

#include <string_view>

#include "gui/camera_lister/camera_lister.h"
#include "gui/panels/lights/light_lister.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/object_panels/object_list_widget.h"
#include "gui/object_panels/object_panel_factory.h"
#include "gui/panels/side_pages.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/widgets/layout/tab.h"
#include "gui/browsers/scene_states_panel.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/main_window/window_host.h"

namespace {

// The outliner's object kind of lights.
constexpr int kOutlinedLightKind = 1;
constexpr size_t kRecentMaskTextureList = 7;
static_assert(std::string_view(kRecentFileArrays[kRecentMaskTextureList]) == "RecentMaskTextures");

}  // namespace

void TirselMainWindow::connectOutliner() {
  TirselSceneOutlinerWidget::Hooks hooks;
  hooks.createObject = [this](int kind, const NewLightRequest& light) { host.onObjectsNew(kind, light); };
  hooks.confirmDelete = [this] {
    return ask(QMessageBox::Question, TirselSceneOutlinerWidget::tr("Confirm delete"),
               TirselSceneOutlinerWidget::tr("This action is irreversible (no undo). Continue?"),
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  hooks.showInfo = [this](const QString& title, const QString& text) {
    ask(QMessageBox::Information, title, text, QMessageBox::Ok);
  };
  hooks.showWarning = [this](const QString& title, const QString& text) {
    ask(QMessageBox::Warning, title, text, QMessageBox::Ok);
  };
  hooks.selectionAvailable = [this](bool available) { onSelectionAvailable(available); };
  hooks.makeDetailsPanel = [this](int32_t id, int kind, QWidget& box) -> QWidget* {
    if (kind == kOutlinedLightKind) return lights ? lights->makeDetailsPanel(id, box) : nullptr;
    kldx::MovableObject* object = host.panelObject(id);
    return object != nullptr ? makeObjectPanel(*object, objectPanelServices(), box) : nullptr;
  };
  // The tree's events still come while the window goes: these reach the
  // host, which outlives it.
  hooks.picking = [&host = host] { return host.objectListPickingActive(); };
  hooks.pickObject = [&host = host](int32_t id, bool remove) { host.pickIntoObjectList(id, remove); };
  hooks.hoverPickObject = [&host = host](int32_t id) { return host.objectListAccepts(id); };
  hooks.endPicking = [&host = host] {
    if (ObjectListPicking* picking = host.objectListPicking()) picking->startObjectListPicking(nullptr);
  };
  hooks.showStatus = [this](const QString& text, int timeoutMs) { showStatusMessage(text, timeoutMs); };
  // A deleted camera object takes its saved cameras' tiles with it.
  hooks.forgetObject = [this](int32_t id) {
    if (cameraListerWidget != nullptr) cameraListerWidget->deleteCamerasOfSceneObject(id);
  };
  QWidget* page = panelParts.objectsPage;
  outliner = new TirselSceneOutlinerWidget(host, std::move(hooks), page);
  if (page != nullptr) {
    QBoxLayout& column = sidePageColumn(*page);
    column.insertWidget(0, outliner, 1);
    column.insertWidget(1, &outliner->detailsBox());
  }
}

ObjectPanelServices TirselMainWindow::objectPanelServices() {
  ObjectPanelServices services;
  services.links = host.propertyLinks();
  services.picking = host.objectListPicking();
  if (!maskTextureMenu) maskTextureMenu = std::make_unique<RecentFilesAndMenu>(recentLists[kRecentMaskTextureList]);
  services.recentMaskTextures = maskTextureMenu.get();
  services.clipperMeshSelected = [this](int32_t id) { host.onClipperMeshSelected(id); };
  return services;
}

void TirselMainWindow::updateObjectTree(int32_t objectId) { outliner->updateObjectTree(objectId); }

void TirselMainWindow::updateObjectParent(int32_t uid, bool setAsCurrent) {
  outliner->updateObjectParent(uid, setAsCurrent);
}

void TirselMainWindow::showObjectsVisible(const std::vector<int32_t>& ids, bool visible) {
  outliner->showObjectsVisible(ids, visible);
}

void TirselMainWindow::removeObjectRows(const std::vector<int32_t>& ids) { outliner->removeObjectRows(ids); }

void TirselMainWindow::setLockedObject(int32_t objectId) { outliner->setLockedObject(objectId); }

bool TirselMainWindow::outlinerLocked() const { return outliner->lockedObjectId() >= 0; }

void TirselMainWindow::updateObjectName(int32_t uid) {
  outliner->updateObjectName(uid, host.outlinedName(uid));
  lights->updateLightName(uid);
}

void TirselMainWindow::updateObjectSelection(const std::vector<int32_t>& selected,
                                             const std::vector<int32_t>& deselected) {
  lights->updateLightSelection(selected, deselected);
  // The outliner reports its own changes as it makes them.
  if (outliner->selectObjects(deselected, selected) != 2) onSelectionAvailable(!host.selectedObjectIds().empty());
}

void TirselMainWindow::connectSceneStates() {
  TirselSceneStatesWidget::Hooks hooks;
  hooks.openCreateDialog = [this] { onCreateSceneStateButtonClicked(false); };
  hooks.warn = [this](const QString& title, const QString& text) {
    ask(QMessageBox::Warning, title, text, QMessageBox::Ok);
  };
  hooks.askKeepSubStates = [this] {
    return boxes->showLabelled(
        QMessageBox::Warning, this, windowTitleText(),
        TirselSceneStatesWidget::tr("You're about to delete a scene state.\nDo you want to delete the associated "
                                    "sub-states that are ONLY referenced in this scene state?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
        {{QMessageBox::Yes, TirselSceneStatesWidget::tr("Keep sub-states"), QStringLiteral("primaryButton")},
         {QMessageBox::No, TirselSceneStatesWidget::tr("Delete sub-states"), QStringLiteral("primaryRedButton")}});
  };
  QWidget* page = panelParts.statesPage;
  sceneStates = new TirselSceneStatesWidget(host, std::move(hooks), page);
  if (page != nullptr) sidePageColumn(*page).addWidget(sceneStates, 1);
  placeSubStateEditors();
  sceneStates->refreshFromModel();
}

void TirselMainWindow::placeSubStateEditors() {
  auto* right = qobject_cast<QStackedWidget*>(panelParts.rightSideBar);
  auto* left = qobject_cast<QStackedWidget*>(panelParts.leftSideBar);
  // Each kind's editor heads its type page, below the page's caption.
  const std::pair<SubStateType, QWidget*> pages[] = {
      {SubStateType::Environment, right != nullptr ? right->widget(0) : nullptr},
      {SubStateType::Lights, right != nullptr ? right->widget(1) : nullptr},
      {SubStateType::Objects, panelParts.objectsPage},
      {SubStateType::Materials, panelParts.materialsPage},
      {SubStateType::PostProcessing, left != nullptr ? left->widget(1) : nullptr},
  };
  for (const auto& [kind, typePage] : pages) {
    if (typePage == nullptr) continue;
    TirselSubStateWidget& editor = sceneStates->subStateEditor(kind);
    sidePageTab(*typePage).headerLayout->addWidget(&editor, 1, 0, 1, 2);
    editor.show();
  }
}

void TirselMainWindow::refreshSceneStatesPanel() {
  sceneStates->refreshFromModel();
  // The cameras' and groups' choosers name their states from the list.
  if (cameraListerWidget != nullptr) cameraListerWidget->refreshSceneStateNames();
}
