/*
 * Carries out edits on existing scene objects and records the undoable ones. Visibility, selection
 * and rename commands apply their change first and then push an action with `false`, because
 * pushing must not apply it a second time. Deletion makes no action: it updates the shared scene
 * lists instead and, for a user deletion, clears the history. The object tree and the selection
 * come from the host.
 */
#include "app/editing/object_edit_commands.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "app/editing/app_editing.h"
#include "app/editing/object_editing_host.h"
#include "app/editing/object_states.h"
#include "app/editing/undo_history.h"
#include "kldx/core_editing.h"
#include "kldx/params/enabled_param.h"
#include "kldx/scene_editing.h"
#include "props/kldx_property.h"
#include "scene_states/scene_states_model.h"
#include "scene_states/sub_states_manager.h"
#include "undo/multi_action.h"
#include "undo/object_actions.h"
#include "undo/property_change_actions.h"

namespace {

using SelectionOperation = SelectObjectsAction::Operation;

kldx::ObjectIdTable toIdTable(const std::vector<int32_t>& ids) {
  kldx::ObjectIdTable table;
  for (int32_t id : ids) table.append(id);
  return table;
}

bool listsObject(const std::vector<int32_t>& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

ObjectEditCommands::ObjectEditCommands(kldx::CoreEditing& core, AppEditing& app, ObjectEditingHost& host,
                                       UndoHistory& undo, ObjectStateTable& objectStates, EditedSceneLists& lists)
    : core(core), app(app), host(host), undo(undo), objectStates(objectStates), lists(lists) {}

void ObjectEditCommands::toggleVisibility(const kldx::ObjectIdTable* objects, bool visible) {
  // The selection is taken now, so that undoing and redoing the step acts
  // on the objects it was made for.
  undo.push(visibilityStep(objects ? *objects : toIdTable(host.selectedObjects()), visible), false);
  app.sceneStatesModel().refreshUi();
  host.refreshAfterVisibilityChange();
}

// Builds up to two parts: changes of the `enabled` switches over the whole subtrees, and a show or
// hide of just the listed objects. Both are already applied on return, so a caller that records
// the step must not apply it again.
std::unique_ptr<Action> ObjectEditCommands::visibilityStep(const kldx::ObjectIdTable& listed, bool visible) {
  SceneStatesModel& model = app.sceneStatesModel();
  auto switches = std::make_unique<CorePropsChangeAction>(model);
  std::vector<int32_t> subtree;
  std::set<int32_t> visited;
  // The shared `visited` set keeps an object that is listed together with its ancestor from being
  // entered twice.
  for (int32_t id : listed) appendSubtree(host, id, subtree, visited);
  const kldx::Variant wanted(visible);
  for (int32_t id : subtree) {
    kldx::Property* const enabled = kldx::getEnabledParam(&core, id);
    // Objects already in the wanted state stay out of the step, so undoing it leaves them alone.
    // Hiding 1 with children 2 (already off) and 3 records changes for 1 and 3 only.
    if (!enabled || enabled->value().asBool() == visible) continue;
    switches->addChange(enabled, enabled->value(), wanted, model.subStatesManager().kindOfProperty(*enabled));
  }

  auto showHide = std::make_unique<ShowHideObjectsAction>(core, app, &listed, visible);
  std::unique_ptr<Action> step;
  if (switches->changes().count() > 0) {
    switches->updateName();
    // Both parts are applied here, before the moves below leave these pointers empty.
    switches->redo();
    showHide->redo();
    std::vector<std::unique_ptr<Action>> both;
    both.push_back(std::move(switches));
    both.push_back(std::move(showHide));
    step = std::make_unique<MultiAction>(std::move(both));
  } else {
    showHide->redo();
    step = std::move(showHide);
  }
  return step;
}

void ObjectEditCommands::changeSelection(const kldx::ObjectIdTable& selected, const kldx::ObjectIdTable& deselected) {
  std::vector<std::unique_ptr<Action>> parts;
  if (deselected.count() > 0) {
    parts.push_back(std::make_unique<SelectObjectsAction>(core, deselected, SelectionOperation::Remove, app));
  }
  if (selected.count() > 0) {
    parts.push_back(std::make_unique<SelectObjectsAction>(core, selected, SelectionOperation::Add, app));
  }
  if (parts.empty()) return;
  // A single part is pushed as it is; only a change in both directions needs the wrapper.
  std::unique_ptr<Action> step = parts.size() == 1 ? std::move(parts.front()) : std::make_unique<MultiAction>(std::move(parts));
  step->redo();
  undo.push(std::move(step), false);
}

void ObjectEditCommands::selectParents() {
  std::vector<int32_t> parents;
  for (int32_t id : host.selectedObjects()) {
    const int32_t parent = host.parentOf(id);
    // Top-level objects report -1 and are skipped, and siblings add their parent once: with 5 and
    // 6 under 2 and 9 at the top level, only 2 is added.
    if (parent >= 0 && !listsObject(parents, parent)) parents.push_back(parent);
  }
  if (parents.empty()) return;
  auto step = std::make_unique<SelectObjectsAction>(core, toIdTable(parents), SelectionOperation::Add, app);
  step->redo();
  undo.push(std::move(step), false);
}

void ObjectEditCommands::rename(int32_t object, const QString& newName) {
  // Read before the rename, since undo needs the name that the next call replaces.
  KUtils::CharString oldName = host.objectName(object);
  KUtils::CharString given = core.scene().renameObject(object, newName.toUtf8().constData(), true);
  if (given.length() > 0) {
    // Already renamed: recorded without being applied again.
    undo.push(std::make_unique<RenameObjectAction>(core, object, std::move(oldName), std::move(given), &app), false);
  }
  app.onObjectRenamed(object);
}

void ObjectEditCommands::discardPlacedObject(int32_t object) {
  host.forgetSceneStateObject(object);
  host.deleteObject(object, true);
}

// Works in a fixed order: collect the ids, drop their scene-state data and save their names,
// delete, then update the lists from the ids the host reports as deleted.
void ObjectEditCommands::deleteObject(int32_t object, bool withChildren, bool isUserAction) {
  std::vector<int32_t> doomed;
  if (withChildren) {
    std::set<int32_t> visited;
    appendSubtree(host, object, doomed, visited);
  } else {
    doomed.push_back(object);
  }
  // Full names are read while the parent chains still exist.
  std::map<int32_t, KUtils::CharString> fullNames;
  for (int32_t id : doomed) {
    host.forgetSceneStateObject(id);
    fullNames.emplace(id, host.fullName(id));
  }

  const std::vector<int32_t> deleted = host.deleteObject(object, withChildren);

  auto& appended = lists.appendedScenes;
  const auto asset = std::find_if(appended.begin(), appended.end(),
                                  [object](const AppendedSceneEntry& entry) { return entry.rootId == object; });
  // Deleting the root of an appended scene with its children just drops that scene's entry, and
  // none of its objects is recorded as deleted. Deleting the root alone keeps the entry and
  // records the root like any other object.
  if (withChildren && asset != appended.end()) {
    appended.erase(asset);
  } else {
    for (int32_t id : deleted) {
      const auto name = fullNames.find(id);
      lists.deletedObjects.push_back({id, name != fullNames.end() ? name->second : host.fullName(id)});
    }
  }

  // Earlier steps may refer to objects that no longer exist. Deletions by the program leave the
  // history as it is.
  if (isUserAction) undo.clearScene();
}

void ObjectEditCommands::refreshManipulatorAfterPivots() {
  constexpr int kFirstManipulationTool = 2;
  constexpr int kLastManipulationTool = 5;
  const int tool = host.currentTool();
  // Both bounds are inclusive, so tools 2, 3, 4 and 5 qualify.
  if (!host.selectedObjects().empty() && tool >= kFirstManipulationTool && tool <= kLastManipulationTool) {
    host.recomputeManipulator();
  }
}

void ObjectEditCommands::markClipperMeshSelected(int32_t meshObject) {
  const int32_t ids[] = {meshObject};
  objectStates.mark(ids, object_state::kTransformChanged);
}
