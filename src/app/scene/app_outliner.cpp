/*
 * Builds the outliner's rows on demand from the edit session, the object states and the listed
 * lights, and passes the outliner's edits to the session. The reading methods use only a session
 * that already exists and give an empty answer without one, while the editing methods ask
 * app.editing() and do nothing when it returns null. Objects marked withdrawn are left out of the
 * rows together with all that hangs below them. No rows are kept here, so a caller has to ask
 * again after a change.
 */
#include "app/scene/app_outliner.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "app/editing/app_editing_session.h"
#include "app/shell_text.h"
#include "app/tirsel_app.h"

namespace {

kldx::ObjectIdTable idTable(const std::vector<int32_t>& ids) {
  kldx::ObjectIdTable table;
  for (int32_t id : ids) table.append(id);
  return table;
}

// What a light's row shows of it: its type and disc flag, by id.
using LightLooks = std::map<int32_t, std::pair<int, bool>>;

// Should an id come twice, emplace keeps the first light's look.
LightLooks lightLooksOf(const std::vector<ListedSceneLight>& lights) {
  LightLooks looks;
  for (const ListedSceneLight& light : lights) looks.emplace(light.id, std::pair{light.type, light.disc});
  return looks;
}

// Calls itself for the children, so one row carries its whole subtree. Only children are tested
// for being withdrawn; the caller has to test `id` itself first, as both callers do.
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
  // An object that is no listed light keeps the row's default type and disc flag.
  if (const auto light = lights.find(id); light != lights.end()) std::tie(row.lightType, row.disc) = light->second;
  // The record follows every visibility change; an object without one shows
  // as loaded.
  const ObjectStateEntry* entry = states.find(id);
  const uint32_t flags = entry ? entry->flags : 0;
  // Only an object that is registered and lacks the visible flag shows as hidden; flags of 0, as
  // for an object without a record, count as visible.
  row.visible = !(flags & object_state::kRegistered) || (flags & object_state::kVisible);
  row.importRoot = (flags & object_state::kOwnFileRoot) != 0;
  row.assetRoot = (flags & object_state::kAssetLibraryRoot) != 0;
  const std::vector<int32_t> children = objects.childrenOf(id);
  row.children.reserve(children.size());
  for (int32_t child : children)
    if (!states.marked(child, object_state::kWithdrawn)) row.children.push_back(outlineOf(objects, states, lights, child));
  return row;
}

}  // namespace

std::vector<OutlinedObject> AppOutliner::outlinedObjects() const {
  std::vector<OutlinedObject> rows;
  AppEditingSession* session = app.existingEditSession();
  if (!session) return rows;
  const ObjectEditingHost& objects = session->objects();
  // Gathered once for the whole tree, since listing the lights walks the light table; the rows
  // then look theirs up by id.
  const LightLooks lights = lightLooksOf(app.sceneLights());
  // What an undone append added has no rows.
  for (int32_t id : objects.topLevelObjects())
    if (!app.objectStates().marked(id, object_state::kWithdrawn))
      rows.push_back(outlineOf(objects, app.objectStates(), lights, id));
  return rows;
}

std::optional<OutlinedObject> AppOutliner::outlinedObject(int32_t id) const {
  AppEditingSession* session = app.existingEditSession();
  if (!session || id < 0 || app.objectStates().marked(id, object_state::kWithdrawn)) return std::nullopt;
  return outlineOf(session->objects(), app.objectStates(), lightLooksOf(app.sceneLights()), id);
}

int32_t AppOutliner::outlinedParent(int32_t id) const {
  AppEditingSession* session = app.existingEditSession();
  return session ? session->objects().parentOf(id) : -1;
}

QString AppOutliner::outlinedName(int32_t id) const {
  AppEditingSession* session = app.existingEditSession();
  return session ? qStringOf(session->objects().objectName(id)) : QString();
}

std::vector<int32_t> AppOutliner::selectedObjectIds() const {
  AppEditingSession* session = app.existingEditSession();
  return session ? session->objects().selectedObjects() : std::vector<int32_t>{};
}

bool AppOutliner::objectHasClones(int32_t id, bool withChildren) const {
  AppEditingSession* session = app.existingEditSession();
  if (!session) return false;
  const ObjectEditingHost& objects = session->objects();
  // Without children the object's own facts decide, and no subtree is collected.
  if (!withChildren) return objects.outlineFacts(id).hasClones;
  std::vector<int32_t> subtree;
  std::set<int32_t> visited;
  appendSubtree(objects, id, subtree, visited);
  // Stops at the first object with clones; an empty subtree gives false.
  return std::any_of(subtree.begin(), subtree.end(),
                     [&objects](int32_t object) { return objects.outlineFacts(object).hasClones; });
}

bool AppOutliner::temporaryObject(int32_t id) const {
  AppEditingSession* session = app.existingEditSession();
  return session && session->objects().outlineFacts(id).temporary;
}

void AppOutliner::changeObjectSelection(const std::vector<int32_t>& deselected, const std::vector<int32_t>& selected) {
  // The command takes the selected ids first, the reverse of this method's parameters.
  if (AppEditingSession* session = app.editing())
    session->objectCommands().changeSelection(idTable(selected), idTable(deselected));
}

void AppOutliner::setObjectsVisible(const std::vector<int32_t>& ids, bool visible) {
  if (AppEditingSession* session = app.editing()) {
    // The command gets the address of this local table, which lives until the step ends. Empty
    // `ids` still pass a table, never the null by which onObjectsToggleVisibility means the
    // selection.
    const kldx::ObjectIdTable table = idTable(ids);
    session->objectCommands().toggleVisibility(&table, visible);
  }
}

void AppOutliner::onObjectRename(int32_t id, const QString& name) {
  if (AppEditingSession* session = app.editing()) session->objectCommands().rename(id, name);
}

void AppOutliner::onObjectsDelete(int32_t id, bool withChildren, bool isUserAction) {
  AppEditingSession* session = app.editing();
  if (!session) return;
  // Deleting comes first, so that the lights' panels and the manipulator readout are renewed from
  // the scene without the object.
  session->objectCommands().deleteObject(id, withChildren, isUserAction);
  app.rebuildLightsUI();
  app.updateManipulatorReadout(0);
}

void AppOutliner::deselectAllWithUndo() {
  // Selecting exactly an empty list leaves nothing selected.
  if (AppEditingSession* session = app.editing()) session->selectExactly({});
}

void AppOutliner::onObjectsToggleVisibility(bool visible) {
  if (AppEditingSession* session = app.editing()) session->objectCommands().toggleVisibility(nullptr, visible);
}

void AppOutliner::onSelectParents() {
  if (AppEditingSession* session = app.editing()) session->objectCommands().selectParents();
}
