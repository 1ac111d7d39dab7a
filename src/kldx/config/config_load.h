#pragma once
// The reader of scene configuration files (".pellorn", legacy ".kldx"). Files
// are edited by hand: a member of another JSON kind than expected is skipped
// with one warning naming its path and the current value is kept; absent
// members are never errors. One loader serves one load, each section read at
// most once.

#include <rapidjson/document.h>

#include <memory>
#include <span>
#include <vector>

#include "kldx/config/config_animation.h"
#include "kldx/config/config_changes.h"
#include "kldx/config/config_lights.h"
#include "kldx/config/config_materials.h"
#include "kldx/config/config_new_objects.h"
#include "kldx/config/config_object_changes.h"
#include "kldx/config/config_scene_graph.h"
#include "kldx/config/config_options.h"
#include "kldx/config/config_render_tasks.h"
#include "kldx/config/config_scene_states.h"
#include "kldx/config/saved_cameras.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/maths/vector.h"

class SceneProps;

namespace kldx {

class ConfigLoad {
 public:
  virtual ~ConfigLoad() = default;

  // Reads and parses a file (codes -1, -2); parses a text (codes -3, -4). A
  // failure is logged, leaves an empty document and applies nothing; success
  // reads "version" (0 when absent).
  virtual KUtils::ErrorCode loadFile(const char* path) = 0;
  virtual KUtils::ErrorCode parse(const char* text) = 0;
  // The file was written by a program newer than this one.
  virtual bool isNewerVersion() const = 0;
  virtual int version() const = 0;

  // The main scene path (unchanged when absent, cleared when not a string)
  // and its loop flag (when absent: true for a mesh cache root).
  virtual void loadRoot(KUtils::CharString& mainScenePath, bool& loopAnimation) = 0;
  // Applies "camera" to the scene properties; its placement goes to the
  // outputs. Clipping is switched off unless the member turns it on.
  virtual void loadCamera(SceneProps& props, KUtils::Transform& transform, float& rollAngle) = 0;

  // Applies the option sections to the renderer and post-processing options;
  // `isDefaults` for the user's default settings file.
  virtual void loadOptions(PropertyList& renderer, PropertyList& post, bool isDefaults) = 0;
  // Applies the rest of "additional_options"; absent members keep the values
  // the state and properties hold.
  virtual void loadAdditionalOptions(SceneProps& scene, AppProps& app, AnimationEditorState& state) = 0;

  // Appends the saved cameras: legacy "camera_slot0" to "camera_slot11" in
  // order, then the "cameras" elements, each over the view camera's settings.
  virtual void loadCameras(std::vector<SavedCameraRecord>& cameras, const SceneProps& props) = 0;
  // Hands the complete "camera_groups" entries, in file order, to the list.
  virtual void loadCameraGroups(CameraGroupListing& listing) = 0;

  // Applies the timeline; the scene's and the sun's animations stay on their
  // tracks. Sun keys whose light is not found are dropped.
  virtual void loadAnimation(Timeline& timeline, TimelineServices& app, const SceneObjectDirectory& objects) = 0;
  // Appends the tasks of "render_settings" that load to the queue.
  virtual void loadRenderTasks(RenderQueueing& queue, const RenderTaskServices& app) = 0;

  // Append the records of "changes" for the application to replay: imports
  // with a file name; transforms, pivots, visibility and deletions whose
  // object is found (each missing name or id reported once per loader).
  virtual void loadImports(std::vector<SceneImportRecord>& imports) = 0;
  // Maps the file's material indices to the scene's materials through
  // "material_names", once the imports are replayed (their source-scene ids
  // set); `mainSceneId` -1 when there is no main scene.
  virtual void loadMaterialNames(int32_t mainSceneId, std::span<const SceneImportRecord> imports,
                                 const SceneMaterialCatalog& catalog) = 0;
  // The material an integer member names; null when absent, negative or
  // not mapped (files of version 2 and older: the scene's material of that id).
  virtual Material* resolveMaterialIndex(const rapidjson::Value& record, const char* key,
                                         const SceneMaterialCatalog& catalog) const = 0;
  // Makes the objects of "new_objects", appending their ids to `created`;
  // later "object" references name them by their file ids.
  virtual void loadNewObjects(std::vector<int32_t>& created, SceneObjectCreation& scene,
                              const SceneMaterialCatalog& catalog) = 0;
  // Fills the table from "changes"."materials", or from a given array.
  virtual void loadMaterials(std::vector<MaterialAssignmentRecord>& table, const SceneMaterialCatalog& catalog,
                             const SceneObjectDirectory& objects) = 0;
  virtual void readMaterialAssignments(std::vector<MaterialAssignmentRecord>& table, const rapidjson::Value& array,
                                       const SceneMaterialCatalog& catalog, const SceneObjectDirectory& objects) = 0;
  // Adds the connections of "scene_graph" and relinks the objects this load
  // created.
  virtual void loadSceneGraph(Graph& graph, SceneGraphRelinking& scene, std::span<const int32_t> created,
                              const SceneObjectDirectory& objects) = 0;
  virtual void loadTransforms(std::vector<ModifiedTransform>& transforms, std::vector<ModifiedPivot>& pivots,
                              const SceneObjectDirectory& objects) = 0;
  virtual void loadVisibility(std::vector<ModifiedVisibility>& visibility, const SceneObjectDirectory& objects) = 0;
  // Applies the edited light properties (marked modified) and the sun
  // fix-ups of files up to version 10; the number of lights changed.
  virtual int loadLights(const SceneLightAccess& lights, const SceneObjectDirectory& objects) = 0;
  // Loads the edited object properties (marked modified); the number of
  // objects loaded.
  virtual int loadObjectChanges(const ScenePropertyObjects& scene, const SceneObjectDirectory& objects) = 0;
  virtual void loadDeleted(std::vector<DeletedObjectRecord>& deleted, const SceneObjectDirectory& objects) = 0;

  // Replaces the model's content with "scene_states"; without one the model
  // holds the present scene as its "ORIGINAL SCENE".
  virtual void loadSceneStates(PropertyList& postOptions, PropertyList& rendererOptions,
                               SceneStateModelEditing& model, const SceneLightAccess& lights,
                               const SceneObjectDirectory& objects, const SceneMaterialCatalog& catalog) = 0;

  // Files of version 8 or less name the two default states the other way
  // round: "DEFAULT" and "ORIGINAL SCENE" are swapped for them.
  virtual void mapLegacyStateName(KUtils::CharString& name) const = 0;
};

// A loader with an empty document and version 0.
std::unique_ptr<ConfigLoad> createConfigLoader();

}  // namespace kldx
