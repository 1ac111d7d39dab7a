#pragma once
// The application's per-scene records as the configuration writer takes
// them: camera slots, appended scenes, material assignments, the scene
// states, and the set of materials the saved records name.

#include <vector>

#include "app/imports/appended_scene_entry.h"
#include "app/editing/materials/table_of_modified_material_assignment.h"
#include "kldx/config/config_changes.h"
#include "kldx/config/config_materials.h"
#include "kldx/config/config_scene_states.h"
#include "kldx/config/saved_cameras.h"

class CameraConfig;
class ObjectStateTable;
class ProgramSceneStates;

namespace kldx {
class Graph;
}

// The slot's name, settings and keyframes (their times in seconds).
kldx::SavedCameraRecord savedCameraRecord(const CameraConfig& slot);
kldx::SceneImportRecord sceneImportRecord(const AppendedSceneEntry& entry);
// The object's own material is the direct one, its subtree material the
// assigned one.
std::vector<kldx::MaterialAssignmentRecord> materialAssignmentRecords(const TableOfModifiedMaterialAssignment& table);
// The names, stored contents, states and current names of the model.
kldx::SceneStatesContent sceneStatesContent(ProgramSceneStates& states);

// Every material the saved records name: those of the changed assignments,
// of the assignments the scene states keep (when there are states), and the
// scene-file material of each object made in the program that is not
// temporary. Each once, none null.
std::vector<const kldx::Material*> collectUsedMaterials(const TableOfModifiedMaterialAssignment& modified,
                                                        ProgramSceneStates* states, kldx::Graph& graph,
                                                        const ObjectStateTable& objects);
