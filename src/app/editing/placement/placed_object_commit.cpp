/*
 * Turns an object already shown as a placement preview into an undoable edit. The object's state
 * record is updated first; then a selection step is taken from the caller or made and applied
 * here, and the switch from disabled to enabled is put in front of it if the object has such a
 * property. The result enters the undo history as one entry.
 */
#include "app/editing/placement/placed_object_commit.h"

#include <memory>
#include <utility>
#include <vector>

#include "app/editing/app_editing.h"
#include "app/editing/object_states.h"
#include "app/editing/undo_history.h"
#include "kldx/params/enabled_param.h"
#include "props/kldx_property.h"
#include "scene_states/scene_states_model.h"
#include "scene_states/sub_states_manager.h"
#include "undo/multi_action.h"
#include "undo/object_actions.h"
#include "undo/property_change_actions.h"

PlacedObjectCommit::PlacedObjectCommit(kldx::CoreEditing& core, AppEditing& app, UndoHistory& undo,
                                       ObjectStateTable& objectStates)
    : core(core), app(app), undo(undo), objectStates(objectStates) {}

void PlacedObjectCommit::commit(int32_t object, kldx::Material* material, std::unique_ptr<Action> selected) {
  // An object without a state entry is left unmarked, yet still gets its undo step.
  if (ObjectStateEntry* entry = objectStates.find(object)) {
    entry->flags |= object_state::kTransformChanged;
    entry->currentMaterial = material;
    entry->sceneFileMaterial = material;
  }

  std::unique_ptr<Action> step = std::move(selected);
  // A step from the caller has been applied before it arrives; one made here must be redone at
  // once so that the selection matches what the history records.
  if (!step) {
    kldx::ObjectIdTable placed;
    placed.append(object);
    step = std::make_unique<SelectObjectsAction>(core, std::move(placed), SelectObjectsAction::Operation::Replace, app);
    step->redo();
  }
  // The preview is already switched on: the step only records the switch.
  if (kldx::Property* enabled = kldx::getEnabledParam(&core, object)) {
    // The old value false is written out, because the property itself already reads true by now.
    SceneStatesModel& model = app.sceneStatesModel();
    auto switchOn = std::make_unique<CorePropsChangeAction>(model);
    switchOn->addChange(enabled, kldx::Variant(false), kldx::Variant(true),
                        model.subStatesManager().kindOfProperty(*enabled));
    switchOn->updateName();
    std::vector<std::unique_ptr<Action>> both;
    both.push_back(std::move(switchOn));
    both.push_back(std::move(step));
    step = std::make_unique<MultiAction>(std::move(both));
  }
  undo.push(std::move(step), false);
}
