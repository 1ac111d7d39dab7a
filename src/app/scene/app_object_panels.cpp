/*
 * Carries calls between the window's panels, the edit session and the renderer's light table.
 * Light queries walk from the application's viewport renderer to the loaded scene's own light set
 * and give empty results when a link of that chain is missing. Picking remembers one target list
 * plus the tool and the cursor's widget to give back; starting, switching and ending all pass
 * through startObjectListPicking. Recorded property edits go through the regrouping of lights
 * before they reach the application's history.
 */
#include "app/scene/app_object_panels.h"

#include <QElapsedTimer>
#include <QTimer>

#include <unordered_set>
#include <utility>

#include "app/editing/app_editing_session.h"
#include "app/imports/photometric_file_check.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "app/scene/environment_switch.h"
#include "app/shell_text.h"
#include "app/tirsel_app.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/render/viewport_widget.h"
#include "kldx/core_editing.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/lights/light_ex.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "kldx/scene_editing.h"
#include "props/app_props.h"
#include "props/kldx_property_desc.h"
#include "props/scene_props.h"
#include "undo/action.h"
#include "undo/property_change_actions.h"

namespace {

constexpr int kPickingTool = 6;
constexpr int kPickStatusMs = 10000;

// The renderer's loaded scene and its own light set; null without a
// loaded scene of the core.
kldx::Scene* listedScene(ViewportRendering* renderer) {
  // Another kind of renderer or scene adapter makes its cast null, and the null carries through to
  // the result, so callers test once.
  auto* core = dynamic_cast<CoreViewportRendering*>(renderer);
  auto* adapter = core ? dynamic_cast<kldx::SceneRenderingAdapter*>(core->core().scene.get()) : nullptr;
  return adapter ? &adapter->scene() : nullptr;
}
kldx::SceneLightSet* listedLightSet(ViewportRendering* renderer) {
  kldx::Scene* scene = listedScene(renderer);
  return scene ? scene->ownLights() : nullptr;
}

// The lights of the table that sit on a node of the scene, in slot order.
template <typename Visit>
void visitListedLights(kldx::SceneLightSet& lights, Visit visit) {
  // A slot may be empty, hold a released light or one without a node (a negative id), so the
  // table's count is not the number of lights visited.
  for (int index = 0; index < lights.table().count(); ++index) {
    kldx::LightEx* light = lights.table().lightAt(index);
    if (light && !light->released && light->id() >= 0) visit(*light);
  }
}

// The listed light of object id `id`; null for none.
kldx::LightEx* listedLight(kldx::SceneLightSet& lights, int32_t id) {
  kldx::LightEx* found = nullptr;
  visitListedLights(lights, [&found, id](kldx::LightEx& light) {
    // The visit cannot stop early; testing `found` first keeps the light of the lowest slot should
    // an id come twice.
    if (!found && light.id() == id) found = &light;
  });
  return found;
}

}  // namespace

kldx::MovableObject* AppObjectPanels::panelObject(int32_t id) {
  AppEditingSession* session = app.editing();
  if (!session || id < 0) return nullptr;
  // The cast also turns an object that cannot be moved into null, so a non-null result is sure to
  // have a transform panel's type.
  auto* object = dynamic_cast<kldx::MovableObject*>(session->core().scene().transformTree().getObject(id));
  // A camera's panel is offered only where KLDX_ENABLE_PROPERTY_CAMERAS
  // asked for it at start.
  if (!propertyCamerasEnabled && dynamic_cast<kldx::CameraEx*>(object) != nullptr) return nullptr;
  return object;
}

void AppObjectPanels::startObjectListPicking(TirselObjectListWidget* widget) {
  AppProps& props = app.appProps();
  TirselMainWindow* window = app.window();
  TirselObjectListWidget* previous = pickTarget.data();
  // One list may take over directly from another: the old one is told here, since no separate end
  // of picking comes between them.
  if (previous != nullptr && previous != widget) previous->setPicking(false);
  // Set before the tool changes below. When picking ends, the target is already null, so a call of
  // endObjectListPickingForTool caused by giving the tool back finds nothing to end and does not
  // come back here.
  pickTarget = widget;
  if (widget != nullptr) {
    widget->setPicking(true);
    // Saved only when tool 6 is not yet active, or a change of lists would save the picking tool
    // itself. With tool 2 in use, the first list saves 2 and a second list taking over leaves it
    // at 2.
    if (props.currentTool() != kPickingTool) toolBeforePicking = props.currentTool();
    props.setCurrentTool(kPickingTool);
    if (window) window->showStatusMessage(TirselApp::tr("Hold Ctrl to remove the picked object from the list."), 0);
    pickCursorWidget = window ? window->viewport() : nullptr;
    if (pickCursorWidget) pickCursorWidget->setCursor(Qt::CrossCursor);
    return;
  }
  // The saved tool returns only while tool 6 is still active; when the user ended picking by
  // choosing another tool, that choice stays.
  if (props.currentTool() == kPickingTool) props.setCurrentTool(toolBeforePicking);
  toolBeforePicking = 0;
  if (previous == nullptr) return;
  if (window) window->showStatusMessage(QString(), kPickStatusMs);
  // Guarded: a list may end picking as the window goes.
  if (pickCursorWidget) pickCursorWidget->setCursor(Qt::ArrowCursor);
}

void AppObjectPanels::endObjectListPickingForTool(int tool) {
  if (tool != kPickingTool && pickTarget) startObjectListPicking(nullptr);
}

void AppObjectPanels::pickIntoObjectList(int32_t id, bool remove) {
  if (pickTarget) pickTarget->addPickedObject(id, remove);
}

bool AppObjectPanels::objectListAccepts(int32_t id) { return pickTarget && pickTarget->selectObject(id); }

void AppObjectPanels::pushObjectListAction(std::unique_ptr<Action> action) {
  app.pushUndoAction(std::move(action), false);
}

void AppObjectPanels::showObjectListMessage(const QString& text, int timeoutMs) {
  if (TirselMainWindow* window = app.window()) window->showStatusMessage(text, timeoutMs);
}

void AppObjectPanels::onClipperMeshSelected(int32_t id) {
  // The clipper takes its mesh's placement: the mesh's transform counts as
  // changed for the configuration file.
  if (AppEditingSession* session = app.editing(); session && id >= 0) session->transformApplied(id);
}

SceneStatesModel* AppObjectPanels::propertyEditStates() {
  AppEditingSession* session = app.editing();
  return session ? &session->sceneStatesModel() : nullptr;
}

void AppObjectPanels::addUndoAction(std::unique_ptr<Action> action) {
  // The regrouping reads the action, so it has to come before the move, which leaves the pointer
  // null.
  regroupEditedLights(*action);
  app.addUndoAction(std::move(action));
}

void AppObjectPanels::pushPropertyUndoAction(std::unique_ptr<Action> action) {
  regroupEditedLights(*action);
  app.pushUndoAction(std::move(action), false);
}

void AppObjectPanels::regroupEditedLights(const Action& edit) {
  // Any other kind of action makes `changes` null, and with it the light set, so the edit passes
  // without a look at the table.
  const auto* changes = dynamic_cast<const CorePropsChangeAction*>(&edit);
  kldx::SceneLightSet* lights = changes ? listedLightSet(app.viewportRenderer()) : nullptr;
  if (!lights) return;
  // Owners go into a set, so a light with several changed properties is still handled once in the
  // slot loop.
  std::unordered_set<const kldx::PropertyOwner*> edited;
  for (const CorePropsChangeAction::Change& change : changes->changes())
    if (change.property && change.property->owner()) edited.insert(change.property->owner());
  kldx::LightTable& table = lights->table();
  bool joined = false;
  for (int slot = 0; slot < table.count(); ++slot) {
    kldx::LightEx* light = table.lightAt(slot);
    if (!light || light->released || !edited.contains(light)) continue;
    const auto id = static_cast<uint32_t>(light->id());
    // A light already in a group stays there. For the others the group is asked again after
    // addToGroups, so an edit that leaves a light unlike the rest sets no flag and causes no
    // rebuild.
    if (table.groups().isGrouped(id)) continue;
    table.addToGroups(slot);
    joined = joined || table.groups().isGrouped(id);
  }
  // The edit comes from a row's own control, whose link the regrouping
  // relinks.
  if (TirselMainWindow* window = joined ? app.window() : nullptr)
    QTimer::singleShot(0, window, [window] { window->rebuildLightsPanel(); });
}

double AppObjectPanels::propertyMetersScale() const { return app.sceneProps().renderMetersScale(); }

bool AppObjectPanels::acceptPropertyValue(const kldx::Property& property, const kldx::Variant& value) {
  // A photometric file the profile reader refuses is not given to lights.
  if (qstrcmp(property.desc().key.ptr(), "ies_file") != 0 || value.type() != kldx::Variant::Type::String) return true;
  const QString path = qStringOf(value.asString());
  // An empty path names no file to check and is accepted as it is.
  if (path.isEmpty()) return true;
  const QString error = photometricFileError(path);
  if (error.isEmpty()) return true;
  // In console mode the value is refused just the same, but without a dialog that would wait for a
  // user.
  if (!app.consoleMode()) app.showCriticalError(error, TirselApp::tr("Open Photometric file"));
  return false;
}

std::vector<ListedSceneLight> AppObjectPanels::sceneLights() const {
  std::vector<ListedSceneLight> listed;
  kldx::Scene* scene = listedScene(app.viewportRenderer());
  kldx::SceneLightSet* lights = scene ? scene->ownLights() : nullptr;
  if (!lights) return listed;
  const kldx::LightEx* sun = lights->table().sunLight();
  const kldx::TransformTree& tree = scene->transformTree();
  const ObjectStateTable& states = app.objectStates();
  visitListedLights(*lights, [&listed, sun, &tree, &states](kldx::LightEx& light) {
    // A light an undone append brought is not listed.
    if (states.marked(light.id(), object_state::kWithdrawn)) return;
    ListedSceneLight entry;
    entry.id = light.id();
    // The name of the light's node, which a rename changes.
    entry.name = qStringOf(tree.getName(light.id()));
    if (entry.name.isEmpty()) entry.name = qStringOf(light.name);
    // A light without a type property is listed as type 0, and one without the disc property as no
    // disc.
    entry.type = light.type ? light.type->value().asInt() : 0;
    entry.disc = light.is_disc && light.is_disc->value().asBool();
    // The sun is recognized by address, so at most one entry carries the flag, and none when the
    // table has no sun.
    entry.sun = &light == sun;
    listed.push_back(std::move(entry));
  });
  return listed;
}

std::vector<std::vector<int32_t>> AppObjectPanels::instancedLightGroups() const {
  std::vector<std::vector<int32_t>> groups;
  kldx::SceneLightSet* lights = listedLightSet(app.viewportRenderer());
  if (!lights) return groups;
  // The groups are copied out with their ids made signed, so the result stays valid when the table
  // regroups later.
  for (const std::vector<uint32_t>& group : lights->table().groups().groups())
    groups.emplace_back(group.begin(), group.end());
  return groups;
}

kldx::Light* AppObjectPanels::lightRecord(int32_t id) {
  kldx::SceneLightSet* lights = listedLightSet(app.viewportRenderer());
  return lights ? listedLight(*lights, id) : nullptr;
}

kldx::PropertyOwner* AppObjectPanels::enabledParameterOwner(int32_t id) {
  const kldx::Light* light = lightRecord(id);
  return light && light->enabled ? light->enabled->owner() : nullptr;
}

void AppObjectPanels::enableSingleSceneLight() {
  kldx::SceneLightSet* lights = listedLightSet(app.viewportRenderer());
  if (!lights) return;
  std::vector<kldx::LightEx*> listed;
  visitListedLights(*lights, [&listed](kldx::LightEx& light) { listed.push_back(&light); });
  // With no light or with several, nothing is switched: two lights that are both off stay off.
  if (listed.size() != 1) return;
  // The value is set straight on the property, so this method records no undo step.
  if (kldx::Property* enabled = listed.front()->properties()->find("enabled")) enabled->setValue(kldx::Variant(true));
}

void AppObjectPanels::followLightGroups() {
  std::vector<std::vector<int32_t>> groups = instancedLightGroups();
  // Compared by value with the order counting: {1, 2}, {3} against {3}, {1, 2} is a difference and
  // rebuilds the page.
  if (groups == seenLightGroups) return;
  // This is the one place that updates the remembered groups. A rebuild asked for elsewhere leaves
  // them as they were, so the next call here may rebuild once more.
  seenLightGroups = std::move(groups);
  rebuildLightsUI();
}

void AppObjectPanels::rebuildLightsUI() {
  TirselMainWindow* window = app.window();
  if (!window) return;
  QElapsedTimer clock;
  clock.start();
  window->rebuildLightsPanel();
  // The clock counts whole milliseconds: 1500 is logged as 1.50 seconds.
  kldx::logInfo("Creating lights' UI took %.2f seconds.", static_cast<double>(clock.elapsed()) / 1000.0);
}
