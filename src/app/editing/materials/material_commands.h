#pragma once
// Material assignments by the user: assigning a material to the selection
// (one undo step), dragging a material over the viewport (previewed on the
// object under the cursor, one undo step when dropped), selecting the
// objects that use a material, and the
// capture, reset and restore of every user assignment that scene states and
// the configuration file use. The assignment state of each object lives in
// the object-state table. GUI thread only.

#include <memory>

#include "app/editing/materials/table_of_modified_material_assignment.h"
#include "kldx/object_ids.h"

class AppEditing;
class MaterialAssignmentAction;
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
  ~MaterialCommands();

  // Assigns `material` to the selected objects (with `withChildren` for
  // their subtrees). A material whose name another material of its scene
  // shares is refused with a warning.
  void assignToSelection(kldx::Material* material, bool withChildren);
  // Replaces the selection by the objects whose material is `material`;
  // nothing when none uses it.
  void selectBy(kldx::Material* material);

  // The material-assignment drag: while `material` is dragged over the
  // viewport, each object the cursor reaches shows it (`withChildren`: its
  // subtree too; `sameMaterial`: every object that has the target's
  // material instead); -1 shows it nowhere. The end keeps the last preview
  // as one undo step when applying, else takes it back.
  void beginDragAssignment(kldx::Material* material);
  bool dragAssignmentActive() const { return dragged != nullptr; }
  void previewDragAssignment(int32_t target, bool withChildren, bool sameMaterial);
  void endDragAssignment(bool apply);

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
  void discardPreview();

  kldx::CoreEditing& core;
  AppEditing& app;
  ObjectEditingHost& host;
  UndoHistory& undo;
  ObjectStateTable& objectStates;
  kldx::Material* dragged = nullptr;
  int32_t previewTarget = -1;
  bool previewWithChildren = false;
  bool previewSameMaterial = false;
  std::unique_ptr<MaterialAssignmentAction> preview;
};
