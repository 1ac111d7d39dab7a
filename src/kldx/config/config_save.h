#pragma once
// The writer of scene configuration files (".pellorn"): a JSON document that
// keeps what the user changed on top of a scene. The sections add their
// members in the order the save driver calls them; saveToFile or saveToString
// finishes the document, after which the saver is only destroyed.

#include <QImage>

#include <memory>
#include <span>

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

// The version every save writes, last in the document.
inline constexpr int kConfigVersion = 12;

class ConfigSave {
 public:
  virtual ~ConfigSave() = default;

  // "root_filename" (when the path is not empty) and "root_loop_animation".
  virtual void saveRoot(const KUtils::CharString& mainScenePath, bool loopAnimation) = 0;
  // "camera": the view camera's settings from the scene properties and the
  // render camera's placement; without "dof" in a defaults file; with
  // "thumbnail" (Base64 PNG) when `thumbnail` is not null.
  virtual void saveCamera(const SceneProps& props, const KUtils::Transform& transform, float rollAngle,
                          bool defaultsOnly, const QImage& thumbnail) = 0;
  // "options", "post_process" and "additional_options".
  virtual void saveOptions(const SceneProps& scene, const AppProps& app, const PropertyList& renderer,
                           const PropertyList& post, const AnimationEditorState& state) = 0;
  // "cameras" (always, one element per camera with a keyframe).
  virtual void saveCameras(std::span<const SavedCameraRecord> cameras) = 0;
  // "camera_groups", when there is a group.
  virtual void saveCameraGroups(std::span<const CameraGroupEntry> groups) = 0;
  // The timeline with its playback resolution; sun keys name their lights
  // through the scene's objects.
  virtual void saveAnimation(const Timeline& timeline, int32_t width, int32_t height,
                             const SceneObjectDirectory& objects) = 0;
  // "scene_states" when the model holds a state or a sub-state name.
  virtual void saveSceneStates(const SceneStatesContent& content, const SubStatePropertyOwners& owners,
                               const SceneMaterialCatalog& catalog, const SceneObjectDirectory& objects) = 0;
  // "render_settings" with the queue's tasks (also when there is none).
  virtual void saveRenderTasks(const RenderQueueing& queue) = 0;
  // Members of "changes", in the order the save driver calls them: the
  // appended imports, moved objects and pivots, visibility, deletions. The
  // records name their objects through `objects`.
  virtual void addImports(std::span<const SceneImportRecord> imports, const SceneObjectDirectory& objects) = 0;
  // "new_objects" (always): the objects linked to the graph's new-objects
  // node; `baseMaterials` is indexed by object id and bounds the ids written.
  virtual void addNewObjects(Graph& graph, std::span<const Material* const> baseMaterials,
                             const ScenePropertyObjects& scene, const SceneObjectDirectory& objects,
                             const SceneMaterialCatalog& catalog) = 0;
  // "scene_graph" (always): the graph's connections between scene objects.
  virtual void addSceneGraph(Graph& graph, const SceneObjectDirectory& objects) = 0;
  virtual void addTransforms(std::span<const ModifiedTransform> transforms, std::span<const ModifiedPivot> pivots,
                             const SceneObjectDirectory& objects) = 0;
  virtual void addVisibility(std::span<const ModifiedVisibility> visibility, const SceneObjectDirectory& objects) = 0;
  // "lights" when the scene has one; returns the number of lights written.
  virtual int addLightChanges(const SceneLightAccess& lights, const SceneObjectDirectory& objects) = 0;
  // "objects" (always); returns the number of objects written.
  virtual int addObjectChanges(const ScenePropertyObjects& scene, const SceneObjectDirectory& objects) = 0;
  // "material_names" for the material set (when not empty; import sources
  // by the positions `addImports` wrote) and "materials" (when there are
  // assignments).
  virtual void addMaterials(std::span<const Material* const> materialSet,
                            std::span<const MaterialAssignmentRecord> assignments,
                            const SceneMaterialCatalog& catalog, const SceneObjectDirectory& objects) = 0;
  virtual void addDeleted(std::span<const DeletedObjectRecord> deleted, const SceneObjectDirectory& objects) = 0;
  // Compact JSON text of the finished document.
  virtual KUtils::CharString saveToString() = 0;
  // The finished document written indented; the old file stays on failure.
  virtual KUtils::ErrorCode saveToFile(const char* path) = 0;
};

// A saver with an empty document and no changes.
std::unique_ptr<ConfigSave> createConfigSaver();

}  // namespace kldx
