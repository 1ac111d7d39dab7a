/*
 * Collects the user's edits from the host, then passes them to the saver one section at a time.
 * The cameras need no scene and go first; everything after them reads the scene object, which
 * supplies the graph and is handed to nearly all later calls. Object changes, material assignments
 * and used materials are gathered before the first scene section is written.
 */
#include "app/config_save_changes.h"

#include <memory>

#include "app/config_save_records.h"
#include "app/config_save_scene.h"
#include "app/object_states.h"
#include "app/scene_config_files.h"
#include "kldx/config/config_save.h"
#include "kldx/objects/movable_uid.h"
#include "scene_states/program_scene_states.h"

int writeSceneChanges(kldx::ConfigSave& saver, ConfigFileHost& host) {
  saver.saveCameras(host.savedCameras());
  saver.saveCameraGroups(host.cameraGroups());
  // Owned by this function: `graph` below refers into it, so it has to live until the last section
  // is written.
  const std::unique_ptr<ConfigSaveScene> scene = host.savedScene();
  if (!scene) return 0;

  ObjectStateTable& objects = host.objectStates();
  kldx::Graph& graph = scene->graph();
  CollectedObjectChanges changes;
  objects.collectChanges(graph, kldx::kRootId, *scene, changes);
  const TableOfModifiedMaterialAssignment assignments = host.modifiedMaterialAssignments();
  // May be null; the scene-state section is then left out.
  ProgramSceneStates* states = host.savedSceneStates();
  const std::vector<const kldx::Material*> usedMaterials = collectUsedMaterials(assignments, states, graph, objects);

  saver.addImports(host.appendedScenes(), *scene);
  saver.addNewObjects(graph, objects.sceneFileMaterials(), *scene, *scene, *scene);
  saver.addSceneGraph(graph, *scene);
  saver.addTransforms(changes.transforms, changes.pivots, *scene);
  saver.addVisibility(changes.visibility, *scene);
  const int changedLights = saver.addLightChanges(*scene, *scene);
  saver.addObjectChanges(*scene, *scene);
  saver.addMaterials(usedMaterials, materialAssignmentRecords(assignments), *scene, *scene);
  saver.addDeleted(host.deletedObjects(), *scene);
  // The program keeps no timeline and no render queue yet, so neither the
  // animation nor the render tasks are written.
  if (states) {
    // Has to come before sceneStatesContent reads the states, or the section would lack the
    // unsaved edits.
    states->storeCurrentChanges();
    saver.saveSceneStates(sceneStatesContent(*states), *scene, *scene, *scene);
  }
  return changedLights;
}
