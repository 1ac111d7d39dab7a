// The scene's objects as the window's outliner shows and edits them.

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"
#include "app/shell_text.h"

namespace {

kldx::ObjectIdTable idTable(const std::vector<int32_t>& ids) {
  kldx::ObjectIdTable table;
  for (int32_t id : ids) table.append(id);
  return table;
}

// What a light's row shows of it: its type and disc flag, by id.
using LightLooks = std::map<int32_t, std::pair<int, bool>>;

LightLooks lightLooksOf(const std::vector<ListedSceneLight>& lights) {
  LightLooks looks;
  for (const ListedSceneLight& light : lights) looks.emplace(light.id, std::pair{light.type, light.disc});
  return looks;
}

OutlinedObject outlineOf(const ObjectEditingHost& objects, const ObjectStateTable& states, const LightLooks& lights,
                         int32_t id) {
  const ObjectOutlineFacts facts = objects.outlineFacts(id);
  OutlinedObject row;
  row.id = id;
  row.name = qStringOf(objects.objectName(id));
  row.kind = facts.kind;
  row.editable = facts.madeInProgram;
  row.animated = facts.animated;
  row.emptyBounds = facts.emptyBounds;
  row.multimatteGroup = facts.multimatteGroup;
  if (const auto light = lights.find(id); light != lights.end()) std::tie(row.lightType, row.disc) = light->second;
  // The record follows every visibility change; an object without one shows
  // as loaded.
  const ObjectStateEntry* entry = states.find(id);
  const uint32_t flags = entry ? entry->flags : 0;
  row.visible = !(flags & object_state::kRegistered) || (flags & object_state::kVisible);
  row.importRoot = (flags & object_state::kOwnFileRoot) != 0;
  row.assetRoot = (flags & object_state::kAssetLibraryRoot) != 0;
  for (int32_t child : objects.childrenOf(id)) row.children.push_back(outlineOf(objects, states, lights, child));
  return row;
}

}  // namespace

std::vector<OutlinedObject> TirselApp::outlinedObjects() const {
  std::vector<OutlinedObject> rows;
  if (!editSession) return rows;
  const ObjectEditingHost& objects = editSession->objects();
  const LightLooks lights = lightLooksOf(sceneLights());
  for (int32_t id : objects.topLevelObjects()) rows.push_back(outlineOf(objects, objectStateTable, lights, id));
  return rows;
}

std::optional<OutlinedObject> TirselApp::outlinedObject(int32_t id) const {
  if (!editSession || id < 0) return std::nullopt;
  return outlineOf(editSession->objects(), objectStateTable, lightLooksOf(sceneLights()), id);
}

int32_t TirselApp::outlinedParent(int32_t id) const { return editSession ? editSession->objects().parentOf(id) : -1; }

QString TirselApp::outlinedName(int32_t id) const {
  return editSession ? qStringOf(editSession->objects().objectName(id)) : QString();
}

void TirselApp::changeObjectSelection(const std::vector<int32_t>& deselected, const std::vector<int32_t>& selected) {
  if (AppEditingSession* session = editing())
    session->objectCommands().changeSelection(idTable(selected), idTable(deselected));
}

void TirselApp::setObjectsVisible(const std::vector<int32_t>& ids, bool visible) {
  if (AppEditingSession* session = editing()) {
    const kldx::ObjectIdTable table = idTable(ids);
    session->objectCommands().toggleVisibility(&table, visible);
  }
}

void TirselApp::onObjectRename(int32_t id, const QString& name) {
  if (AppEditingSession* session = editing()) session->objectCommands().rename(id, name);
}

bool TirselApp::objectHasClones(int32_t id, bool withChildren) const {
  if (!editSession) return false;
  const ObjectEditingHost& objects = editSession->objects();
  if (!withChildren) return objects.outlineFacts(id).hasClones;
  std::vector<int32_t> subtree;
  std::set<int32_t> visited;
  appendSubtree(objects, id, subtree, visited);
  return std::any_of(subtree.begin(), subtree.end(),
                     [&objects](int32_t object) { return objects.outlineFacts(object).hasClones; });
}

bool TirselApp::temporaryObject(int32_t id) const {
  return editSession && editSession->objects().outlineFacts(id).temporary;
}

void TirselApp::onObjectsDelete(int32_t id, bool withChildren, bool isUserAction) {
  AppEditingSession* session = editing();
  if (!session) return;
  session->objectCommands().deleteObject(id, withChildren, isUserAction);
  // A deleted light leaves the light lister, a deleted object the transform
  // panel.
  rebuildLightsUI();
  updateManipulatorReadout(0);
}
