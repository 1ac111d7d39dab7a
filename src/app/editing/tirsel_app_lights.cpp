// The scene's lights as the window's light lister shows and edits them.

#include <QDate>
#include <QElapsedTimer>
#include <QPointF>
#include <QTime>

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/render/core_viewport_rendering.h"
#include "app/imports/photometric_file_check.h"
#include "app/live_link/remote_update_value.h"
#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"
#include "gui/unit_suffix.h"
#include "kldx/hub/tirsel_core.h"
#include "kldx/lights/light_ex.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_light_set.h"
#include "kldx/scene/scene_rendering.h"
#include "props/kldx_property_desc.h"
#include "props/scene_props.h"
#include "undo/property_change_actions.h"
#include "app/shell_text.h"

namespace {

// The renderer's loaded scene and its own light set; null without a
// loaded scene of the core.
kldx::Scene* listedScene(ViewportRendering* renderer) {
  // A dynamic_cast of a null pointer yields null, so a missing renderer, a renderer of another
  // kind and a core holding no scene all end in the same null result without separate checks.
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
  // A slot of the table can be null, released or carry a negative id; a light failing one of these
  // tests is skipped, so callers see only lights that can be looked up by a node id.
  for (int index = 0; index < lights.table().count(); ++index) {
    kldx::LightEx* light = lights.table().lightAt(index);
    if (light && !light->released && light->id() >= 0) visit(*light);
  }
}

// The listed light of object id `id`; null for none.
kldx::LightEx* listedLight(kldx::SceneLightSet& lights, int32_t id) {
  kldx::LightEx* found = nullptr;
  visitListedLights(lights, [&found, id](kldx::LightEx& light) {
    // The visit cannot be stopped early, so the test of `found` keeps the first match: were an id
    // to occur twice, the light in the lower slot would win.
    if (!found && light.id() == id) found = &light;
  });
  return found;
}

}  // namespace

// Builds a fresh list of values for the lister, so an entry holds no pointer into the light table.
// Without a loaded scene or its light set the list is empty.
std::vector<ListedSceneLight> TirselApp::sceneLights() const {
  std::vector<ListedSceneLight> listed;
  kldx::Scene* scene = listedScene(renderer.get());
  kldx::SceneLightSet* lights = scene ? scene->ownLights() : nullptr;
  if (!lights) return listed;
  // The sun is recognised by address, not by type or name. With no sun light the pointer is null
  // and no entry is flagged, since a visited light always has an address.
  const kldx::LightEx* sun = lights->table().sunLight();
  const kldx::TransformTree& tree = scene->transformTree();
  visitListedLights(*lights, [&listed, sun, &tree](kldx::LightEx& light) {
    ListedSceneLight entry;
    entry.id = light.id();
    // The name of the light's node, which a rename changes.
    entry.name = qStringOf(tree.getName(light.id()));
    // A node with an empty name falls back to the name stored in the light itself.
    if (entry.name.isEmpty()) entry.name = qStringOf(light.name);
    // The type and disc properties can be absent from a light; the entry then reads type 0 and no
    // disc.
    entry.type = light.type ? light.type->value().asInt() : 0;
    entry.disc = light.is_disc && light.is_disc->value().asBool();
    entry.sun = &light == sun;
    listed.push_back(std::move(entry));
  });
  return listed;
}

std::vector<std::vector<int32_t>> TirselApp::instancedLightGroups() const {
  std::vector<std::vector<int32_t>> groups;
  kldx::SceneLightSet* lights = listedLightSet(renderer.get());
  if (!lights) return groups;
  // Each group is copied element by element because the table holds unsigned ids while the
  // interface works with signed ones.
  for (const std::vector<uint32_t>& group : lights->table().groups().groups())
    groups.emplace_back(group.begin(), group.end());
  return groups;
}

// The lookup passes through the same filter as the listing, so a released light or one without a
// node gives null even if its id is known. The caller gets a borrowed pointer.
kldx::Light* TirselApp::lightRecord(int32_t id) {
  kldx::SceneLightSet* lights = listedLightSet(renderer.get());
  return lights ? listedLight(*lights, id) : nullptr;
}

kldx::PropertyOwner* TirselApp::enabledParameterOwner(int32_t id) {
  const kldx::Light* light = lightRecord(id);
  return light && light->enabled ? light->enabled->owner() : nullptr;
}

SceneStatesModel* TirselApp::propertyEditStates() {
  AppEditingSession* session = editing();
  return session ? &session->sceneStatesModel() : nullptr;
}

void TirselApp::pushPropertyUndoAction(std::unique_ptr<Action> action) { pushUndoAction(std::move(action), false); }

double TirselApp::propertyMetersScale() const { return sceneProperties->renderMetersScale(); }

// Only one case is refused: a non-empty string for the key `ies_file` for which the check returns
// an error text. Other keys, and other value types under that key, pass unchecked.
bool TirselApp::acceptPropertyValue(const kldx::Property& property, const kldx::Variant& value) {
  // A photometric file the profile reader refuses is not given to lights.
  if (qstrcmp(property.desc().key.ptr(), "ies_file") != 0 || value.type() != kldx::Variant::Type::String) return true;
  const QString path = qStringOf(value.asString());
  // An empty path names no file to read, so it is accepted before the check runs.
  if (path.isEmpty()) return true;
  const QString error = photometricFileError(path);
  if (error.isEmpty()) return true;
  // With `console` set no dialog appears, but the value is refused all the same.
  if (!console) showCriticalError(error, tr("Open Photometric file"));
  return false;
}

std::vector<int32_t> TirselApp::selectedObjectIds() const {
  return editSession ? editSession->objects().selectedObjects() : std::vector<int32_t>{};
}

void TirselApp::enableSingleSceneLight() {
  kldx::SceneLightSet* lights = listedLightSet(renderer.get());
  if (!lights) return;
  std::vector<kldx::LightEx*> listed;
  visitListedLights(*lights, [&listed](kldx::LightEx& light) { listed.push_back(&light); });
  // Acts on exactly one listed light. With none there is nothing to enable, and with two or more
  // their enabled states are left as they are.
  if (listed.size() != 1) return;
  if (kldx::Property* enabled = listed.front()->properties()->find("enabled")) enabled->setValue(kldx::Variant(true));
}

void TirselApp::rebuildLightsUI() {
  if (!mainWindow) return;
  QElapsedTimer clock;
  clock.start();
  mainWindow->rebuildLightsPanel();
  // The clock counts milliseconds, so 1530 elapsed is logged as 1.53 seconds.
  kldx::logInfo("Creating lights' UI took %.2f seconds.", static_cast<double>(clock.elapsed()) / 1000.0);
}
