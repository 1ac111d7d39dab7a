// The scene objects the outliner's Details panels show, and the one object
// list at a time that picks objects with tool 6 from clicks in the
// viewport and the outliner.

#include "app/editing/app_editing_session.h"
#include "app/scene/environment_switch.h"
#include "app/tirsel_app.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/tirsel_main_window.h"
#include "kldx/core_editing.h"
#include "kldx/scene_editing.h"
#include "kldx/objects/camera.h"
#include "kldx/objects/movable_object.h"
#include "props/app_props.h"
#include "undo/action.h"

namespace {

constexpr int kPickingTool = 6;
constexpr int kStatusMs = 10000;

}  // namespace

kldx::MovableObject* TirselApp::panelObject(int32_t id) {
  AppEditingSession* session = editing();
  if (!session || id < 0) return nullptr;
  auto* object = dynamic_cast<kldx::MovableObject*>(session->core().scene().transformTree().getObject(id));
  // A camera's panel is offered only where KLDX_ENABLE_PROPERTY_CAMERAS
  // asked for it at start.
  if (!propertyCamerasEnabled && dynamic_cast<kldx::CameraEx*>(object) != nullptr) return nullptr;
  return object;
}

void TirselApp::startObjectListPicking(TirselObjectListWidget* widget) {
  TirselObjectListWidget* previous = pickTarget.data();
  if (previous != nullptr && previous != widget) previous->setPicking(false);
  pickTarget = widget;
  if (widget != nullptr) {
    widget->setPicking(true);
    if (props->currentTool() != kPickingTool) toolBeforePicking = props->currentTool();
    props->setCurrentTool(kPickingTool);
    if (mainWindow) mainWindow->showStatusMessage(tr("Hold Ctrl to remove the picked object from the list."), 0);
    pickCursorWidget = viewport;
    if (pickCursorWidget) pickCursorWidget->setCursor(Qt::CrossCursor);
    return;
  }
  if (props->currentTool() == kPickingTool) props->setCurrentTool(toolBeforePicking);
  toolBeforePicking = 0;
  if (previous == nullptr) return;
  if (mainWindow) mainWindow->showStatusMessage(QString(), kStatusMs);
  // Guarded: a list may end picking as the window goes.
  if (pickCursorWidget) pickCursorWidget->setCursor(Qt::ArrowCursor);
}

void TirselApp::endObjectListPickingForTool(int tool) {
  if (tool != kPickingTool && pickTarget) startObjectListPicking(nullptr);
}

void TirselApp::pickIntoObjectList(int32_t id, bool remove) {
  if (pickTarget) pickTarget->addPickedObject(id, remove);
}

bool TirselApp::objectListAccepts(int32_t id) { return pickTarget && pickTarget->selectObject(id); }

void TirselApp::pushObjectListAction(std::unique_ptr<Action> action) { pushUndoAction(std::move(action), false); }

void TirselApp::showObjectListMessage(const QString& text, int timeoutMs) {
  if (mainWindow) mainWindow->showStatusMessage(text, timeoutMs);
}

void TirselApp::onClipperMeshSelected(int32_t id) {
  // The clipper takes its mesh's placement: the mesh's transform counts as
  // changed for the configuration file.
  if (AppEditingSession* session = editing(); session && id >= 0) session->transformApplied(id);
}

TirselCameraLister* TirselApp::windowCameraLister() const { return mainWindow ? mainWindow->cameraLister() : nullptr; }

void TirselApp::setCameraOrder(const QList<CameraConfig*>& order) {
  // Slots the lister does not show keep their place after its own.
  std::vector<CameraConfig*> arranged(order.begin(), order.end());
  for (CameraConfig* slot : appCameraSlots.slots())
    if (!order.contains(slot)) arranged.push_back(slot);
  appCameraSlots.slots() = std::move(arranged);
}

void TirselApp::setCurrentCamera(CameraConfig* cam) { appCameraSlots.setLastUsed(cam); }

void TirselApp::showCameraStatus(const QString& text, int timeoutMs) {
  if (mainWindow) mainWindow->showStatusMessage(text, timeoutMs);
}

QMessageBox::StandardButton TirselApp::askCameraQuestion(const QString& text, QMessageBox::StandardButtons buttons) {
  return mainWindow ? mainWindow->askWarning(text, buttons) : QMessageBox::Cancel;
}

std::vector<kldx::CameraGroupEntry> TirselApp::cameraGroups() const {
  if (const TirselCameraLister* lister = windowCameraLister()) return lister->groupEntries();
  return appCameraSlots.keptGroups().entries();
}

int TirselApp::cameraGroupSceneState(int groupIndex) const {
  const TirselCameraLister* lister = windowCameraLister();
  if (!lister) return appCameraSlots.keptGroups().sceneStateOf(groupIndex);
  for (const kldx::CameraGroupEntry& group : lister->groupEntries())
    if (group.groupIndex == groupIndex) return group.sceneStateIndex;
  return -1;
}
