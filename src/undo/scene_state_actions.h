#pragma once
// Undo actions that change, update, delete, create and rename scene states.
// All but the rename are composites: at construction they build the sub-state
// actions that the operation needs, one slot per kind, own them and run them
// in the kind order environment, lights, materials, objects, post-processing,
// on undo as on redo.

#include <array>
#include <cstdint>
#include <memory>

#include <QString>

#include "app/editing/materials/table_of_modified_material_assignment.h"
#include "scene_states/scene_states_model.h"
#include "scene_states/sub_state_type.h"
#include "undo/action.h"
#include "undo/sub_state_actions.h"
#include "undo/sub_state_change_actions.h"

class AppEditing;

// One slot per kind, indexed by SubStateType; empty where not needed.
template <class T>
using PerKind = std::array<std::unique_ptr<T>, kSubStateTypeCount>;

// Applies another scene state. For every kind that holds unsaved edits it
// keeps a sub-state change, so that undo writes the edits back.
class SceneStateChangeAction final : public Action {
 public:
  // `previousIndex` -1: no scene state was applied.
  SceneStateChangeAction(AppEditing& app, int previousIndex, int newIndex);

  int32_t redo() override;
  int32_t undo() override;
  const char* name() const override;

 private:
  SceneStatesModel& model_;
  SubStateNames previousNames_;
  int previousIndex_;
  int newIndex_;
  bool savedChanged_ = false;
  PerKind<SubStateChangeAction> changes_;
};

// Stores the unsaved edits of every kind into the scene state's sub-states.
// A kind whose sub-state cannot be stored ("ORIGINAL SCENE", "SAVED SCENE")
// gets a new sub-state named after the scene state instead.
class SceneStateUpdateAction final : public Action {
 public:
  SceneStateUpdateAction(AppEditing& app, SceneStatesModel& model, int index, const SubStateNames& previousNames,
                         const SubStateNames& newNames, const TableOfModifiedMaterialAssignment& assignments);

  int32_t redo() override;
  int32_t undo() override;
  const char* name() const override;

 private:
  SceneStatesModel& model_;
  int index_;
  SubStateNames previousNames_;
  SubStateNames newNames_;
  bool savedChanged_ = false;
  PerKind<SubStateUpdateActionBase> updates_;
  PerKind<SubStateCreateActionBase> creates_;
};

class SceneStateDeleteAction final : public Action {
 public:
  // `deleteSubStates` (by SubStateType): the kinds whose sub-state goes with
  // the scene state.
  SceneStateDeleteAction(AppEditing& app, SceneStatesModel& model, int index, const SubStateNames& names,
                         const QString& name, const std::array<bool, kSubStateTypeCount>& deleteSubStates);

  int32_t redo() override;
  // Puts the scene state back at its index with its deleted sub-states, and
  // applies it.
  int32_t undo() override;
  const char* name() const override;

 private:
  AppEditing& app_;
  SceneStatesModel& model_;
  int index_;
  SubStateNames names_;
  QString name_;
  PerKind<SubStateDeleteActionBase> deletes_;
};

// Inserts a scene state that names the kinds' current sub-states; kinds with
// unsaved edits first get a new sub-state named after the scene state, and so
// do kinds at "SAVED SCENE" when `createForSaved` is set.
class SceneStateCreateAction final : public Action {
 public:
  SceneStateCreateAction(AppEditing& app, SceneStatesModel& model, int index, const QString& name,
                         const TableOfModifiedMaterialAssignment& assignments, bool createForSaved);

  int32_t redo() override;
  int32_t undo() override;
  const char* name() const override;

 private:
  SceneStatesModel& model_;
  int index_;
  QString name_;
  PerKind<SubStateCreateActionBase> creates_;
};

class SceneStateRenameAction final : public Action {
 public:
  SceneStateRenameAction(const QString& previousName, const QString& newName, SceneStatesModel& model);

  int32_t redo() override;
  int32_t undo() override;
  const char* name() const override;

 private:
  QString previousName_;
  QString newName_;
  SceneStatesModel& model_;
};
