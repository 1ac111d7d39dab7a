#pragma once
// Undo actions that create, delete and update a sub-state: one class per kind
// and operation, on the common behaviour of the three operations. The
// materials kind also captures the material assignments, which the store does
// not keep live.

#include <cstdint>
#include <memory>

#include <QString>
#include <QStringList>

#include "app/editing/materials/table_of_modified_material_assignment.h"
#include "scene_states/sub_state_type.h"
#include "undo/action.h"
#include "undo/sub_state_contents.h"

class SceneStatesModel;
class AppEditing;

// The name a new sub-state gets: the requested name ("Sub State" when empty),
// followed by " 1", " 2", ... until no name of the kind's list equals it.
QString uniqueSubStateName(const QStringList& names, const QString& requestedName);

// Stores the kind's live contents as a new sub-state, which becomes current.
class SubStateCreateActionBase : public Action {
 public:
  int32_t redo() override;
  // Removes the sub-state and puts back the previous current name, the live
  // contents and the modified marker; writes nothing into the scene except,
  // for materials, the captured assignments.
  int32_t undo() override;
  const char* name() const override;

  // The name under which the sub-state is created, chosen at construction.
  const QString& newName() const { return newName_; }

 protected:
  // `app` and `assignments` are those of the materials kind.
  SubStateCreateActionBase(SubStateType kind, SceneStatesModel& model, const QString& requestedName,
                           AppEditing* app = nullptr, const TableOfModifiedMaterialAssignment& assignments = {});

 private:
  SubStateType kind_;
  SubStateContents captured_;
  QString previousName_;
  QString newName_;
  SceneStatesModel& model_;
  AppEditing* app_;
  bool savedModified_ = false;
};

// Deletes a sub-state; the kind's first sub-state becomes current, and the
// unsaved edits of the kind survive on it.
class SubStateDeleteActionBase : public Action {
 public:
  int32_t redo() override;
  // Stores the sub-state again (at the end of the kind's list), applies it
  // and then the edits that the deletion carried over.
  int32_t undo() override;
  const char* name() const override;

 protected:
  // `app` is that of the materials kind, which collects the assignments of
  // the moment and restores them on undo.
  SubStateDeleteActionBase(SubStateType kind, SceneStatesModel& model, const QString& name, AppEditing* app = nullptr);

 private:
  SubStateType kind_;
  AppEditing* app_;
  TableOfModifiedMaterialAssignment collected_;
  SubStateContents stored_;
  SubStateContents carryOver_;  // recomputed by every redo
  QString name_;
  SceneStatesModel& model_;
};

// Stores the kind's live contents under its current sub-state. Neither redo
// nor undo writes into the scene.
class SubStateUpdateActionBase : public Action {
 public:
  int32_t redo() override;
  int32_t undo() override;
  const char* name() const override;

 protected:
  SubStateUpdateActionBase(SubStateType kind, SceneStatesModel& model,
                           const TableOfModifiedMaterialAssignment& assignments = {});

 private:
  SubStateType kind_;
  SubStateContents before_;
  SubStateContents after_;
  QString name_;
  SceneStatesModel& model_;
  bool savedModified_ = false;
};

class LigthSubStateCreateAction final : public SubStateCreateActionBase {
 public:
  LigthSubStateCreateAction(SceneStatesModel& model, const QString& requestedName)
      : SubStateCreateActionBase(SubStateType::Lights, model, requestedName) {}
};

class LigthSubStateDeleteAction final : public SubStateDeleteActionBase {
 public:
  LigthSubStateDeleteAction(SceneStatesModel& model, const QString& name)
      : SubStateDeleteActionBase(SubStateType::Lights, model, name) {}
};

class LigthSubStateUpdateAction final : public SubStateUpdateActionBase {
 public:
  explicit LigthSubStateUpdateAction(SceneStatesModel& model) : SubStateUpdateActionBase(SubStateType::Lights, model) {}
};

class ObjSubStateCreateAction final : public SubStateCreateActionBase {
 public:
  ObjSubStateCreateAction(SceneStatesModel& model, const QString& requestedName)
      : SubStateCreateActionBase(SubStateType::Objects, model, requestedName) {}
};

class ObjSubStateDeleteAction final : public SubStateDeleteActionBase {
 public:
  ObjSubStateDeleteAction(SceneStatesModel& model, const QString& name)
      : SubStateDeleteActionBase(SubStateType::Objects, model, name) {}
};

class ObjSubStateUpdateAction final : public SubStateUpdateActionBase {
 public:
  explicit ObjSubStateUpdateAction(SceneStatesModel& model) : SubStateUpdateActionBase(SubStateType::Objects, model) {}
};

class MtlSubStateCreateAction final : public SubStateCreateActionBase {
 public:
  MtlSubStateCreateAction(AppEditing& app, SceneStatesModel& model, const TableOfModifiedMaterialAssignment& assignments,
                          const QString& requestedName)
      : SubStateCreateActionBase(SubStateType::Materials, model, requestedName, &app, assignments) {}
};

class MtlSubStateDeleteAction final : public SubStateDeleteActionBase {
 public:
  MtlSubStateDeleteAction(AppEditing& app, SceneStatesModel& model, const QString& name)
      : SubStateDeleteActionBase(SubStateType::Materials, model, name, &app) {}
};

class MtlSubStateUpdateAction final : public SubStateUpdateActionBase {
 public:
  MtlSubStateUpdateAction(SceneStatesModel& model, const TableOfModifiedMaterialAssignment& assignments)
      : SubStateUpdateActionBase(SubStateType::Materials, model, assignments) {}
};

class PostSubStateCreateAction final : public SubStateCreateActionBase {
 public:
  PostSubStateCreateAction(SceneStatesModel& model, const QString& requestedName)
      : SubStateCreateActionBase(SubStateType::PostProcessing, model, requestedName) {}
};

class PostSubStateDeleteAction final : public SubStateDeleteActionBase {
 public:
  PostSubStateDeleteAction(SceneStatesModel& model, const QString& name)
      : SubStateDeleteActionBase(SubStateType::PostProcessing, model, name) {}
};

class PostSubStateUpdateAction final : public SubStateUpdateActionBase {
 public:
  explicit PostSubStateUpdateAction(SceneStatesModel& model)
      : SubStateUpdateActionBase(SubStateType::PostProcessing, model) {}
};

class EnvSubStateCreateAction final : public SubStateCreateActionBase {
 public:
  EnvSubStateCreateAction(SceneStatesModel& model, const QString& requestedName)
      : SubStateCreateActionBase(SubStateType::Environment, model, requestedName) {}
};

class EnvSubStateDeleteAction final : public SubStateDeleteActionBase {
 public:
  EnvSubStateDeleteAction(SceneStatesModel& model, const QString& name)
      : SubStateDeleteActionBase(SubStateType::Environment, model, name) {}
};

class EnvSubStateUpdateAction final : public SubStateUpdateActionBase {
 public:
  explicit EnvSubStateUpdateAction(SceneStatesModel& model)
      : SubStateUpdateActionBase(SubStateType::Environment, model) {}
};

// The kind's class of each operation, as the scene-state actions build them.
// `app` and `assignments` are used by the materials kind only.
std::unique_ptr<SubStateCreateActionBase> makeSubStateCreateAction(SubStateType kind, AppEditing& app,
                                                                   SceneStatesModel& model,
                                                                   const TableOfModifiedMaterialAssignment& assignments,
                                                                   const QString& requestedName);
std::unique_ptr<SubStateDeleteActionBase> makeSubStateDeleteAction(SubStateType kind, AppEditing& app,
                                                                   SceneStatesModel& model, const QString& name);
std::unique_ptr<SubStateUpdateActionBase> makeSubStateUpdateAction(SubStateType kind, SceneStatesModel& model,
                                                                   const TableOfModifiedMaterialAssignment& assignments);
