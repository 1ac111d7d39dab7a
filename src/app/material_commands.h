#pragma once
// Material assignments by the user: assigning a material to the selection
// (one undo step), selecting the objects that use a material, and the
// capture, reset and restore of every user assignment that scene states and
// the configuration file use. The assignment state of each object lives in
// the object-state table. GUI thread only.

#include "app/table_of_modified_material_assignment.h"
#include "kldx/object_ids.h"

class AppEditing;
class ObjectEditingHost;
class ObjectStateTable;
class UndoHistory;

namespace kldx {
class CoreEditing;
class Material;
}  // namespace kldx

class MaterialCommands {
 public:
  MaterialCommands(kldx::CoreEditing& core, AppEditing& app, ObjectEditingHost& host, UndoHistory& undo,
                   ObjectStateTable& objectStates);

  // Assigns `material` to the selected objects (with `withChildren` for
  // their subtrees). A material whose name another material of its scene
  // shares is refused with a warning.
  void assignToSelection(kldx::Material* material, bool withChildren);
  // Replaces the selection by the objects whose material is `material`;
  // nothing when none uses it.
  void selectBy(kldx::Material* material);

  // One record per object carrying a user assignment.
  void collectModifiedMaterialAssignments(TableOfModifiedMaterialAssignment& out) const;
  // Every object back to its scene-file material, without user marks.
  void resetAllMaterialAssignments();
  // Resets, then restores the assignments of `table`.
  void applyMaterialAssignments(const TableOfModifiedMaterialAssignment& table);

 private:
  // Gives the listed objects `material` in the scene and in their entries.
  void assign(const kldx::ObjectIdTable& ids, kldx::Material* material);
  void markSubStateChanged();

  kldx::CoreEditing& core;
  AppEditing& app;
  ObjectEditingHost& host;
  UndoHistory& undo;
  ObjectStateTable& objectStates;
};
