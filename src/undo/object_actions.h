#pragma once
// Undo actions of scene edits that are not property edits: selection,
// visibility, material assignment, move/rotate/scale and pivot manipulation,
// and renaming.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/editing/placement/object_placement.h"
#include "kldx/object_ids.h"
#include "kldx/transform_tree_access.h"
#include "kutils/strings/charstring.h"
#include "undo/action.h"

class SceneStatesModel;
class AppEditing;

namespace kldx {
class Material;
class CoreEditing;
}  // namespace kldx

class SelectObjectsAction final : public Action {
 public:
  using Operation = kldx::TransformTreeAccess::SelectionSet::Operation;

  SelectObjectsAction(kldx::CoreEditing& core, kldx::ObjectIdTable ids, Operation operation, AppEditing& app);
  // A change the selection already made (the manipulator's click): every
  // redo replays it, an undo takes it back.
  static std::unique_ptr<SelectObjectsAction> recorded(kldx::CoreEditing& core, kldx::ObjectIdTable removed,
                                                       kldx::ObjectIdTable added, AppEditing& app);

  // The first redo applies the operation to the selection set and keeps what
  // it removed and added; when that changes nothing (or the set is locked)
  // the action marks itself NoOp. Later redos and undos replay the change.
  int32_t redo() override;
  int32_t undo() override;
  const char* name() const override;

 private:
  kldx::CoreEditing& core_;
  kldx::ObjectIdTable ids_;  // freed by the first redo
  kldx::ObjectIdTable removed_;
  kldx::ObjectIdTable added_;
  Operation operation_;
  bool appliedOnce_ = false;
  AppEditing& app_;
};

class ShowHideObjectsAction final : public Action {
 public:
  // `ids` null: every object.
  ShowHideObjectsAction(kldx::CoreEditing& core, AppEditing& app, const kldx::ObjectIdTable* ids, bool visible);

  int32_t redo() override;
  // Gives every listed object the opposite state; it does not restore the
  // objects' earlier states one by one.
  int32_t undo() override;
  const char* name() const override;

 private:
  const kldx::ObjectIdTable* idsOrAll() const { return allObjects_ ? nullptr : &ids_; }

  kldx::CoreEditing& core_;
  bool allObjects_;
  kldx::ObjectIdTable ids_;
  bool visible_;
  SceneStatesModel& model_;
  bool savedObjectsMarker_ = false;
  AppEditing& app_;
};

class ApplyMaterialAction final : public Action {
 public:
  // Each material list holds one material per object or one for all; a null
  // material is the default material.
  ApplyMaterialAction(kldx::CoreEditing& core, kldx::ObjectIdTable ids, std::vector<kldx::Material*> materialsBefore,
                      std::vector<kldx::Material*> materialsAfter, std::vector<KUtils::CharString> namesBefore,
                      std::vector<KUtils::CharString> namesAfter, SceneStatesModel& model, AppEditing& app);

  int32_t redo() override;
  int32_t undo() override;
  const char* name() const override;

 private:
  kldx::CoreEditing& core_;
  kldx::ObjectIdTable ids_;
  std::vector<kldx::Material*> materialsBefore_;
  std::vector<kldx::Material*> materialsAfter_;
  std::vector<KUtils::CharString> namesBefore_;
  std::vector<KUtils::CharString> namesAfter_;
  SceneStatesModel& model_;
  bool savedMaterialsMarker_ = false;
  AppEditing& app_;
};

// Built when a manipulation ended with a change, after the objects moved.
class ManipulateObjectsAction final : public Action {
 public:
  // Takes the placements of before from the application's snapshot and those
  // of after from the transform tree, and records them in the sub-state store.
  ManipulateObjectsAction(kldx::CoreEditing& core, AppEditing& app, SceneStatesModel& model);

  int32_t redo() override;
  int32_t undo() override;
  // Named after the manipulator handle, in pivot mode with "Pivot " before
  // the translations.
  const char* name() const override;

 private:
  void markMoved();

  kldx::CoreEditing& core_;
  AppEditing& app_;
  SceneStatesModel& model_;
  bool savedObjectsMarker_ = false;
  kldx::ObjectIdTable ids_;
  ObjectPlacementMap before_;
  ObjectPlacementMap after_;
  int32_t handle_;
  int32_t mode_;
};

// Built after the object was renamed.
class RenameObjectAction final : public Action {
 public:
  // `app` null: no GUI update.
  RenameObjectAction(kldx::CoreEditing& core, int32_t objectId, KUtils::CharString oldName,
                     KUtils::CharString newName, AppEditing* app);

  int32_t redo() override;
  int32_t undo() override;
  const char* name() const override;

 private:
  void rename(const KUtils::CharString& name);

  kldx::CoreEditing& core_;
  int32_t objectId_;
  KUtils::CharString oldName_;
  KUtils::CharString newName_;
  AppEditing* app_;
};
