#pragma once
// The application's edit wiring for one loaded scene: the object edit,
// material and pivot commands over the scene's edit surfaces, the answers
// the undo actions ask of the application (scene states, material
// snapshots, the move snapshot, the marks of moved objects), the scene side
// of the scene-state store, and the steps of the viewport's manipulator and
// selection keys. Made when a scene that answers edits is loaded, dropped
// before it goes. GUI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/editing/app_editing.h"
#include "app/editing/placement/light_decal_placement.h"
#include "app/editing/materials/material_commands.h"
#include "app/editing/creation/object_creation.h"
#include "app/editing/object_edit_commands.h"
#include "app/editing/placement/pivot_placement.h"
#include "app/editing/scene_edit_surfaces.h"
#include "app/editing/transforms/transform_bar_edits.h"
#include "scene_states/scene_state_scene.h"

class ProgramSceneStates;
class ViewportRendering;

class AppEditingSession final : public AppEditing, public SceneStateScene {
 public:
  // The window's side; an empty hook does nothing.
  struct ApplicationHooks {
    std::function<void(const kldx::ObjectIdTable& removed, const kldx::ObjectIdTable& added)> selectionChanged;
    std::function<void(int32_t id)> objectRenamed;
    // The objects were shown or hidden (by an edit, its undo or a scene
    // state).
    std::function<void(const std::vector<int32_t>& ids, bool visible)> visibilityChanged;
    std::function<void()> refreshTransformReadout;
    // A material sharing its name with another of its source scene was
    // refused for an assignment.
    std::function<void()> duplicateMaterialNameRefused;
    // The tool, status bar and lights' panels the new-object commands use.
    ObjectCreation::Hooks creation;
    // The tool and placement settings of the light and decal placement
    // under the mouse (none: no placement), and its window side.
    AppProps* placementSettings = nullptr;
    LightDecalPlacement::Hooks placement;
  };

  // The session of the renderer's loaded scene; null while it answers no
  // edits.
  static std::unique_ptr<AppEditingSession> create(ViewportRendering& renderer, ProgramSceneStates& states,
                                                   UndoHistory& undo, ObjectStateTable& objectStates,
                                                   ApplicationHooks hooks);
  // Use create(); public for make_unique.
  AppEditingSession(ProgramSceneStates& states, UndoHistory& undo, ObjectStateTable& objectStates,
                    ApplicationHooks hooks);
  ~AppEditingSession();
  AppEditingSession(const AppEditingSession&) = delete;
  AppEditingSession& operator=(const AppEditingSession&) = delete;

  ObjectEditCommands& objectCommands() { return *objectEdits; }
  MaterialCommands& materialCommands() { return *materials; }
  PivotPlacement& pivotPlacement() { return *pivotMoves; }
  // The transform panel's readout and its edits of the selection.
  TransformBarEdits& transformBar() { return *transformEdits; }
  // Null while the scene makes no new objects.
  ObjectCreation* objectCreation() { return creation.get(); }
  // Null while the scene makes no new objects or takes no placement.
  LightDecalPlacement* placement() { return placementTool.get(); }
  ObjectEditingHost& objects() { return surfaces->objects(); }
  PivotEditingScene& pivots() { return surfaces->pivots(); }
  kldx::CoreEditing& core() { return surfaces->core(); }
  EditedSceneLists& sceneLists() { return lists; }

  // Every object of the loaded scene gets its object-state record.
  void registerSceneObjects();
  // The objects without a record get one (those an append brought); the
  // records of the others are kept.
  void registerNewObjects();

  // The placements of the selected objects and their descendants, which
  // the step of a manipulation starts from.
  void storeSelectionSnapshot();
  void storeMoveSnapshot(int32_t id);
  // A manipulation ended with the selection moved (the snapshot holds the
  // placements before): one step, the objects marked moved, the transform
  // readout shown again.
  void recordManipulation();
  // The manipulator changed the selection: one "Select Objects" step.
  void recordSelection(const std::vector<int32_t>& removed, const std::vector<int32_t>& added);
  // The selection becomes exactly `ids` (none: empty), as one "Select
  // Objects" step; a step that changes nothing is not recorded.
  void selectExactly(const std::vector<int32_t>& ids);

  // The ten selection sets of the digit keys.
  void storeSelectionSet(int index);
  void recallSelectionSet(int index);

  // AppEditing
  SceneStatesModel& sceneStatesModel() override;
  void collectModifiedMaterialAssignments(TableOfModifiedMaterialAssignment& table) override;
  void applyMaterialAssignments(const TableOfModifiedMaterialAssignment& table) override;
  const ObjectPlacementMap& moveSnapshot() const override { return snapshot; }
  void gui_updateSelection(const kldx::ObjectIdTable& removed, const kldx::ObjectIdTable& added) override;
  // Records each listed object's and descendant's change in the objects
  // sub-state (not those switched by an `enabled` parameter, whose switch is
  // recorded as a property) and in its object-state record.
  void gui_updateVisibility(const kldx::ObjectIdTable* ids, bool visible) override;
  void markObjectsMoved(const kldx::ObjectIdTable* ids) override;
  void markPivotsMoved(const kldx::ObjectIdTable* ids) override;
  void onMaterialAssignmentApplied(const kldx::ObjectIdTable& ids, const std::vector<kldx::Material*>& materials,
                                   const std::vector<KUtils::CharString>& names) override;
  void onObjectRenamed(int32_t id) override;

  // SceneStateScene
  std::optional<ObjectPlacement> objectPlacement(int32_t id) const override;
  void setObjectTransform(int32_t id, const KUtils::Transform& transform) override;
  void setObjectPivot(int32_t id, const KUtils::Vector& pivot) override;
  void setObjectVisible(int32_t id, bool visible) override;
  bool isCamera(int32_t id) const override;
  void collectMaterialAssignments(TableOfModifiedMaterialAssignment& table) override;
  void transformApplied(int32_t id) override;
  void pivotApplied(int32_t id) override;
  void visibilityApplied(int32_t id, bool visible) override;
  // No loaded scene marks a default sun yet.
  bool isDefaultSun(const kldx::PropertyOwner&) const override { return false; }

 private:
  // The listed ids, or the selection for none.
  std::vector<int32_t> idsOrSelection(const kldx::ObjectIdTable* ids) const;
  void mark(const kldx::ObjectIdTable* ids, uint32_t flag);

  ProgramSceneStates& states;
  UndoHistory& undo;
  ObjectStateTable& objectStates;
  ApplicationHooks hooks;
  EditedSceneLists lists;
  ObjectPlacementMap snapshot;
  std::array<std::vector<int32_t>, 10> selectionSets;
  // Made by create(), after the hooks that point back here exist.
  std::unique_ptr<SceneEditSurfaces> surfaces;
  std::unique_ptr<ObjectEditCommands> objectEdits;
  std::unique_ptr<MaterialCommands> materials;
  std::unique_ptr<PivotPlacement> pivotMoves;
  std::unique_ptr<TransformBarEdits> transformEdits;
  std::unique_ptr<ObjectCreation> creation;
  std::unique_ptr<LightDecalPlacement> placementTool;
};
