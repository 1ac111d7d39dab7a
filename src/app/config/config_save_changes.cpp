/*
 * Gathers through the host what was changed on top of a loaded scene, and writes it section by
 * section or merely counts it. Cameras, camera groups and the animation come first and need no
 * scene. Without a scene, only the appended files follow. With one, the changes are collected and
 * counted before the remaining sections are written, ending with the scene states, whose unsaved
 * edits were stored at the very start.
 */
#include "app/config/config_save_changes.h"

#include <memory>
#include <optional>
#include <vector>

#include "app/config/config_save_records.h"
#include "app/config/config_save_scene.h"
#include "app/editing/object_states.h"
#include "app/config/scene_config_files.h"
#include "kldx/config/config_save.h"
#include "kldx/movable_uid.h"
#include "scene_states/program_scene_states.h"

namespace {

// The objects of a renderer without a scene: none has a name.
class NamelessSceneObjects final : public kldx::SceneObjectDirectory {
 public:
  bool isNewObject(int32_t) const override { return false; }
  KUtils::CharString name(int32_t) const override { return {}; }
  KUtils::CharString fullName(int32_t) const override { return {}; }
  std::optional<int32_t> findByFullName(const KUtils::CharString&) const override { return std::nullopt; }
};

}  // namespace

SceneSaveCounts writeSceneChanges(kldx::ConfigSave* saver, ConfigFileHost& host) {
  const std::unique_ptr<ConfigSaveScene> scene = host.savedScene();
  // The "SAVED SCENE" state is made first: the cameras' links to states
  // are written as they stand after it.
  ProgramSceneStates* states = saver && scene ? host.savedSceneStates() : nullptr;
  // The pointer is null on a counting run, so counting does not store anything into the scene
  // states.
  if (states) states->storeCurrentChanges();
  if (saver) {
    saver->saveCameras(host.savedCameras());
    saver->saveCameraGroups(host.cameraGroups());
    if (const std::unique_ptr<TimelineRecord> timeline = host.savedTimeline()) {
      // The animation writer takes the directory by reference, so something has to stand in when
      // there is no scene to ask.
      const NamelessSceneObjects nameless;
      saver->saveAnimation(timeline->timeline, timeline->resolution.width(), timeline->resolution.height(),
                           scene ? static_cast<const kldx::SceneObjectDirectory&>(*scene) : nameless);
    }
  }
  SceneSaveCounts counts;
  if (!scene) {
    // A renderer without a scene of its own still appended its files: they
    // open again with the configuration.
    const std::vector<kldx::SceneImportRecord> imports = host.appendedScenes();
    // Counted with or without a saver: three appended files give 3 here, while the other counts
    // keep their initial values.
    counts.mergedScenes = static_cast<int>(imports.size());
    if (saver && !imports.empty()) saver->addImports(imports, NamelessSceneObjects{});
    return counts;
  }

  ObjectStateTable& objects = host.objectStates();
  kldx::Graph& graph = scene->graph();
  CollectedObjectChanges changes;
  objects.collectChanges(graph, kldx::kRootId, *scene, changes);
  const TableOfModifiedMaterialAssignment assignments = host.modifiedMaterialAssignments();
  const std::vector<kldx::SceneImportRecord> imports = host.appendedScenes();
  const std::vector<kldx::DeletedObjectRecord> deleted = host.deletedObjects();
  counts.changedPositions = static_cast<int>(changes.transforms.size());
  counts.changedPivots = static_cast<int>(changes.pivots.size());
  counts.changedVisibility = static_cast<int>(changes.visibility.size());
  counts.changedMaterials = assignments.count();
  counts.mergedScenes = static_cast<int>(imports.size());
  counts.deletedObjects = static_cast<int>(deleted.size());
  // The collecting above serves both uses; from here on everything needs a saver.
  if (!saver) return counts;

  // Without scene states, the collection covers just the current assignments and the objects made
  // in the program.
  const std::vector<const kldx::Material*> usedMaterials = collectUsedMaterials(assignments, states, graph, objects);
  saver->addImports(imports, *scene);
  // One scene object implements several of the interfaces the writer asks for, hence the repeated
  // argument.
  saver->addNewObjects(graph, objects.sceneFileMaterials(), *scene, *scene, *scene);
  saver->addSceneGraph(graph, *scene);
  saver->addTransforms(changes.transforms, changes.pivots, *scene);
  saver->addVisibility(changes.visibility, *scene);
  // Light changes are found while they are written, which is why this count is set here and not
  // with the others above.
  counts.changedLights = saver->addLightChanges(*scene, *scene);
  saver->addObjectChanges(*scene, *scene);
  saver->addMaterials(usedMaterials, materialAssignmentRecords(assignments), *scene, *scene);
  saver->addDeleted(deleted, *scene);
  host.saveRenderQueue(*saver);
  if (states) saver->saveSceneStates(sceneStatesContent(*states), *scene, *scene, *scene);
  return counts;
}
