#pragma once
// The real-time GPU scene: what a loaded scene turns into on every device
// and in memory. The render core makes exactly one and keeps it for its
// whole life; the scene's operations are grouped by topic in the sources
// beside this header.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assets/asset_path_resolver.h"
#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "gpu/path/path_fog.h"
#include "graph/kldx_graph.h"
#include "kelo/string_manager.h"
#include "kldx/accel/dirty_blas_set.h"
#include "kldx/accel/instance_object_layer.h"
#include "kldx/convert/geometry/mesh_loading.h"
#include "kldx/convert/load_progress.h"
#include "kldx/convert/plugin_census.h"
#include "kldx/d3d/memory_manager.h"
#include "kldx/d3d/shader_binding_table.h"
#include "kldx/gizmos/gizmo_manager.h"
#include "kldx/gizmos/manipulated_scene.h"
#include "kldx/gizmos/scene_raster_gizmos.h"
#include "kldx/lights/gpu_light_records.h"
#include "kldx/lights/sun_sky/env_color_correction.h"
#include "kldx/livelink/scene_statistics.h"
#include "kldx/textures/texture_types.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/transforms/instance_record_pool.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/params/kldx_anim_sequence.h"
#include "kldx/params/mtlx_unwrap_context.h"
#include "kldx/scene/records/displacement_state.h"
#include "kldx/convert/anim/scene_anim_destinations.h"
#include "kldx/scene/animation/scene_timed_content.h"
#include "kldx/scene/editing/scene_gizmo_layer.h"
#include "kldx/scene/editing/scene_object_edits.h"
#include "kldx/scene/editing/scene_removal.h"
#include "kldx/scene/environment/scene_environment.h"
#include "kldx/scene/environment/scene_wind.h"
#include "kldx/scene/frame/dispatch_split.h"
#include "kldx/scene/records/per_frame_data.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/scene/records/scene_descriptor_heaps.h"
#include "kldx/scene/frame/scene_descriptors.h"
#include "kldx/scene/records/scene_device_data.h"
#include "kldx/scene/frame/scene_dispatch.h"
#include "kldx/scene/update/scene_frame_update.h"
#include "kldx/scene/records/scene_gpu_resources.h"
#include "kldx/scene/records/scene_outputs.h"
#include "kldx/scene/frame/scene_ray_dispatch.h"
#include "kldx/scene/frame/scene_structure_refit.h"
#include "kldx/scene/update/scene_light_preparation.h"
#include "kldx/scene/live_link/scene_live_link_update.h"
#include "kldx/scene/records/load_records.h"
#include "kldx/scene/loading/scene_batches.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/scene/loading/scene_file_loading.h"
#include "kldx/scene/materials/scene_texture_bakes.h"
#include "kldx/scene/materials/texture_bake.h"
#include "kldx/scene/objects/scene_decals.h"
#include "kldx/scene/objects/scene_fur.h"
#include "kldx/scene/objects/scene_listed_objects.h"
#include "kldx/scene/objects/scene_scatter.h"
#include "kldx/scene/objects/scene_water.h"
#include "kldx/scene/queries/scene_queries.h"
#include "kldx/scene/records/scene_changes.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_file_settings.h"
#include "kldx/scene/records/scene_frame_state.h"
#include "kldx/scene/records/scene_load_records.h"
#include "kldx/scene/records/scene_roles.h"
#include "kldx/scene/records/scene_timeline.h"
#include "kldx/services/delete_scene_thread.h"
#include "kldx/services/scene_services.h"
#include "kldx/scene/scene_loading_wiring.h"
#include "kldx/scene/scene_live_link_wiring.h"
#include "kldx/scene/scene_light_object_wiring.h"
#include "kldx/scene/scene_session_export.h"
#include "kldx/scene/scene_frame_wiring.h"
#include "kldx/scene/scene_timed_content_wiring.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/storage/shared_array.h"

namespace KUtils {
class KeloScene;
}

namespace kldx {

class AsyncTaskManager;
class GenerateMipsPassInstance;
class ILiveLink2Manager;
class ILiveLinkChangeListener;
class MovableUIDSet;
class MovingInstanceTracker;
class MeshFileImport;
class MaterialManager;
class NodeObjects;
class PropertyList;
class SceneContentMaking;
class TopLevelHighlighting;
class SceneConverters;
class SceneLightSetup;
class SceneLiveLink;
class PendingLiveLinkRecords;
class LiveInstancers;
class TLASWrapper;

class SceneLightSet;
struct LoadContext;
struct LoadedAsset;

// The scene's plain state sits in records (records/), which the areas take
// one by one; the scene is their owner.
class Scene final : public ObjectScene,
                    public ManipulatedScene,
                    public InstanceObjectLayer,
                    public SceneDevices,
                    public SceneFrameState,
                    public SceneChanges,
                    public SceneTimeline,
                    public SceneFileSettings,
                    public SceneLoadRecords,
                    public SceneRoles {

 public:
  // 0 usable, 1 broken (a step failed), 2 freed after breaking.
  enum State : int32_t { kUsable = 0, kBroken = 1, kFreed = 2 };


  // Scene loading: the record of a loaded file and the context of one load
  // (load_context.h).
  // One per device, same index (frame/scene_device_data.h).
  using DeviceData = SceneDeviceData;
  using LoadedAsset = kldx::LoadedAsset;
  using LoadContext = kldx::LoadContext;
  using LoadResult = kldx::LoadResult;
  using LoadOptions = kldx::LoadOptions;

  explicit Scene(SceneHubData& hub);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // What the converters record of a live link's plug-ins until the scene
  // hands it on (scene_live_link_records.h); made with the first live-link
  // asset. Declared first, so it outlives every member whose release lets
  // go of a recorded texture.
  std::unique_ptr<PendingLiveLinkRecords> liveLinkRecords;

  // ObjectScene
  void onMovableObjectChanged(MovableUID id, uint32_t bits) override;
  void forgetChanges(MovableUID id) override;
  TransformTree& transformTree() override { return tree; }
  Graph& graph() override { return nodeGraph; }
  PropertyDescriptionsManager& propertyDescriptions() override { return *hubData.propertyRegistry; }
  InstanceRecordPool& instanceRecords() override { return instanceRecordPool; }
  // Throws std::logic_error before the first load made the structure.
  TopLevelInstances& topLevel() override;
  BLASWrapper* removeInstance(int32_t instance) override;
  std::vector<BLASWrapper*> removeInstances(std::span<const int32_t> instances) override;
  BLASWrapper* releaseLight(int32_t lightIndex) override;
  // The object layer of the top level as well. A geometry that lost its
  // last use is named in `names` (the built-in ones never are) and leaves
  // the pending builds; dropping releases the named ones still unused,
  // with the assets that then hold nothing used (scene_removal.cpp).
  void collectOrphanGeometry(BLASWrapper* geometry, OrphanGeometry& names) override;
  void dropOrphanGeometry(const OrphanGeometry& names) override;
  void copyInstanceAnimation(int32_t newInstance, int32_t sourceInstance) override;
  // Set by the render core before each frame: the frame belongs to an
  // offline animation, whose moved structures are rebuilt, not refitted.
  bool offlineAnimation() const override { return offlineAnimationFrame; }
  CameraEx* renderCamera() override { return renderCam.get(); }
  CameraEx* activeCamera() override;
  // Copies the active camera's settings into the render camera, which keeps
  // its own test mode; nothing without an active camera.
  void syncRenderCamera();
  // Makes `id` the active camera (an unchanged id does nothing); the render
  // camera takes its settings.
  void setActiveCamera(MovableUID id);
  void setOriginalCameraId(MovableUID id) override { originalCameraId = id; }
  void storeMovedCamera(MovableUID id, const KUtils::Transform& transform, float rollDeg) override;

  // Back to a scene with nothing loaded, keeping what does not depend on
  // the content; `sceneState` becomes `mode` (0 before a load and at
  // destruction, 2 when a broken scene is freed). `progress` (text, current,
  // total) may be empty.
  void clear(State mode, const std::function<void(const char*, int, int)>& progress = {});
  // Clears a broken scene in mode 2; nothing otherwise.
  void freeBrokenScene();

  // Evaluates the animation at `time` (seconds) for the categories of
  // `mask`; the shading graphs' animation bits when the time moved.
  uint32_t setAnimationTime(double time, uint32_t mask);

  // The constant records and the colour look-up table
  // (frame/scene_constants.h), the buffers and descriptor heaps
  // (frame/scene_descriptors.h) and the ray-generation dispatches
  // (frame/scene_ray_dispatch.h), made in the constructor, with what
  // they ask of the scene itself (scene_frame_wiring.h).
  SceneStateHealth sceneHealth{*this};
  OwnLightPowerMaps lightPowerMaps{*this};
  SceneConstants constants;
  SceneDescriptors descriptors;
  SceneRayDispatch rayDispatch;

  // Ray queries and walking navigation (queries/scene_queries.h).
  SceneRayQueries rayQueries{{static_cast<SceneDevices&>(*this), constants, descriptors, rayDispatch, sceneHealth},
                             tree, static_cast<SceneRoles&>(*this), renderCam};
  SceneWalking walking{{static_cast<SceneDevices&>(*this), constants, descriptors, rayDispatch, sceneHealth},
                       rayQueries, static_cast<SceneFileSettings&>(*this), renderCam};

  // The scene's own light set serving `lights`; null when another serves.
  SceneLightSet* ownLights() const;
  // What the scene's own light set is made with.
  operator LightSetLinks() { return lightObjectWiring.lightSetLinks(); }
  // The light preparation after a light list update
  // (update/scene_light_preparation.h).
  SceneLightPreparation lightPreparation;
  // The material manager that converts plug-ins (null when the hub's
  // manager is not one).
  MaterialManager* materialConverter() const;
  // The frame a live host stands at (0 before it names one); none without
  // a live link.
  std::optional<double> liveHostFrame() const;
  // The environment and its fog (environment/scene_environment.h).
  // Made in the constructor, which has the hub before `hubData` is bound.
  SceneEnvironment environment;
  // The renderer's light options; the light list's global level is the
  // scene's times theirs.
  LightOptions lightOptions;
  // Takes `options`; a change marks the lights changed. Whether they changed.
  bool setLightOptions(const LightOptions& options);
  // Held by a load from just after its clear until its geometry copy is scheduled (or
  // the load ends): the renderer scenes it hands over for deletion free
  // their blocks after the copy scheduling's many allocations, not beside
  // them.
  DeleteSceneThread::Hold deletionHold;

  // Borrowed from the hub.
  SceneHubData& hubData;
  const int32_t sceneIndex;
  // How the scene's conversions reach the plug-ins behind MaterialX
  // wrapper nodes (a USD file's preview surfaces and textures), in the
  // scene's sequence record; the per-frame update counts its updates.
  MtlxSequence mtlxSequence;
  MtlxUnwrapContext mtlxUnwrap;
  // The top-level instances whose transforms moved, with their previous
  // frame's instance data on every device; outlives the top level, which
  // registers moves with it.
  std::unique_ptr<MovingInstanceTracker> movingInstances;
  std::unique_ptr<SceneTopLevel> mainTLAS;
  std::unique_ptr<SceneLights> lights;
  Graph nodeGraph;
  std::unique_ptr<AsyncTaskManager> asyncTasks;
  struct StringManagerRelease {
    void operator()(KUtils::StringManager* manager) const;
  };
  std::unique_ptr<KUtils::StringManager, StringManagerRelease> stringManager;
  // The user attribute that carries an exported node's name.
  KUtils::StringHandle exportNodeNameKey;
  InstanceRecordPool instanceRecordPool;
  TransformTree tree;
  std::unique_ptr<CameraEx> renderCam;
  MovableUID activeCameraId = -1;
  MovableUID originalCameraId = -1;
  State sceneState = kUsable;

  // The roles the material, light and object areas reach the rest of the
  // scene through (scene_light_object_wiring.h).
  LightObjectWiring lightObjectWiring{*this};
  // Texture bakes and importance maps (materials/scene_texture_bakes.h).
  SceneTextureBakes textureBakes{*this, hubData, sceneHealth, constants, descriptors, rayDispatch};

  // What every object kind's part of the scene reads (objects/object_kind_context.h).
  const ObjectKindContext objectKindContext{*this, hubData, *this, loadStructures};
  // Clippers and multimattes (scene_listed_objects.cpp): their include/
  // exclude sets, the clipper flag, their creation by kind and their GPU
  // buffers; the per-frame update rebuilds "Clipper data" when a clipper
  // changed.
  SceneListedObjects listedObjects{objectKindContext, tree, nodeGraph, {decals, furs, scatters, waters}};
  // Decals (scene_decals.cpp): the unit decal box their instances stand on
  // and the mask materials they hold.
  SceneDecals decals{objectKindContext, listedObjects, *this, pathResolver};
  // Fur (scene_fur.cpp): the sources' instances and the hair the
  // hair-generation programs grow on every device.
  SceneFur furs{objectKindContext, constants, descriptors, rayDispatch};
  // Scatter (scene_scatter.cpp): the targets' triangles and the placed
  // instances of scatter objects.
  SceneScatter scatters{objectKindContext, lightObjectWiring.scatterLinks()};
  // Water surfaces (scene_water.cpp): their grid structures, instances and
  // materials; the materials are owned by the record of what the scene made
  // itself rather than imported ("[KLDX_NON_IMPORTED_ASSETS]"), made on
  // first use (scene_light_object_wiring.cpp).
  SceneWater waters{objectKindContext, lightObjectWiring.waterLinks()};
  std::shared_ptr<LoadedAsset> nonImportedAssets();

  // Edits of objects' visibility, materials, selection marks and transforms
  // (editing/scene_object_edits.h).
  SceneObjectEdits objectEdits{tree, *this, static_cast<SceneChanges&>(*this), static_cast<const SceneRoles&>(*this)};

  // The manipulator and the raster gizmo layer (scene_manipulation.cpp).
  // The selection, which the manipulator's clicks and marquees change.
  MovableUIDSet selectedObjects{this};
  SceneRasterGizmosManager rasterGizmos{devices};
  GizmoManager gizmoManager{*this};
  // The objects under the pixels of the inclusive rectangle, written at
  // row x rowStride + column of `ids` (-1 for none); while the raster gizmo
  // layer was drawn, its lights, cameras and clippers over them.
  bool pickObjectsInRect(std::span<int32_t> ids, int32_t firstColumn, int32_t lastColumn, int32_t firstRow,
                         int32_t lastRow, int32_t rowStride);
  // The raster gizmo layer (editing/scene_gizmo_layer.h).
  SceneGizmoLayer gizmoLayer{{gizmoManager, rasterGizmos, selectedObjects, renderCam, lights, environment,
                              static_cast<const SceneFileSettings&>(*this), static_cast<const SceneChanges&>(*this),
                              *this}};
  // ManipulatedScene
  const MovableUIDSet& selection() const override { return selectedObjects; }
  BoundingBox selectionBounds() const override { return selectedObjects.computeBoundingBox(); }
  MovableUID activeObject() const override { return selectedObjects.active(); }
  bool treeIdKeyed() const override { return tree.idKeyed(); }
  MovableUID parentOf(MovableUID id) const override { return tree.getParent(id); }
  bool isPicked(MovableUID id) const override;
  KUtils::Transform worldTransform(MovableUID id) const override { return tree.getTransform(id); }
  KUtils::Vector pivotOf(MovableUID id) const override { return tree.getPivot(id); }
  int32_t nodeInstance(MovableUID id) const override { return tree.getInstanceId(id); }
  bool hasInstanceList(MovableUID id) const override;
  std::span<const int32_t> instanceList(MovableUID id) const override;
  bool updateSelection(MovableUIDSet& set, int32_t mode, ObjectIdTable& removed, ObjectIdTable& added) override;
  void clearPicks(ObjectIdTable& formerPicks) override;
  void changePicks(const ObjectIdTable& removed, const ObjectIdTable& added) override;
  void highlightObject(MovableUID id, int32_t mode) override;
  void fillIdImage(const PixelRect& region, KUtils::Table<int32_t, 100>& image) override;
  void transformPicks(const KUtils::Transform& transform, CoordinateSpace space) override;
  void movePickPivots(const KUtils::Vector& delta, CoordinateSpace space) override;
  int32_t hoveredGizmoHandle() const override { return rasterGizmos.hoveredHandle; }
  // The surface read (scene_surface_read.cpp): the hit triangle's normal
  // and corners come from the structure's vertices.
  std::vector<SurfaceHitRecord> readSurfaceHits(int32_t x0, int32_t x1, int32_t y0, int32_t y1) override;
  bool hitTriangle(const SurfaceHitRecord& hit, std::array<KUtils::Vector, 3>& corners) const override;
  bool upAxisZ() const override;
  uint32_t nodeFlags(MovableUID id) const override { return static_cast<uint32_t>(tree.getFlags(id)); }
  void markSelectedInstances(bool on) override { objectEdits.setAllObjectsSelected(on); }
  std::vector<MovableUID> pickedObjects() const override;
  void transformObject(MovableUID id, const KUtils::Transform& transform) override;
  void moveObjectPivot(MovableUID id, const KUtils::Vector& delta) override;
  GizmoCameraView cameraView() const override;
  std::vector<GizmoGlobalsTarget> gizmoGlobalsTargets() const override;
  // The last instance list handed out.
  mutable std::vector<int32_t> instanceListCopy;

  // Removal of objects, structures and loaded files (editing/scene_removal.h).
  SceneRemoval removal{{tree, nodeGraph, *this, static_cast<SceneDevices&>(*this), static_cast<SceneChanges&>(*this),
                        static_cast<SceneFrameState&>(*this), static_cast<SceneLoadRecords&>(*this),
                        static_cast<SceneTimeline&>(*this), static_cast<const SceneRoles&>(*this), hubData, sceneIndex,
                        lights, mainTLAS, liveInstancers, movingInstances, decals, gizmoLayer, hoveredObjectId,
                        activeCameraId, originalCameraId}};
  // The object under the pointer; -1 for none.
  MovableUID hoveredObjectId = -1;

  // The resolution reaching the cameras and the gizmo layer
  // (scene_manipulation.cpp).
  void setResolution(int32_t renderWidth, int32_t renderHeight, int32_t width, int32_t height);
  // The context the animation sequences deliver their values with.
  SceneAnimDstData animationTargets{*this, loadStructures};

  // Time-dependent content (animation/scene_timed_content.h).
  SceneTimedContentRoles timedContentRoles{*this};
  SceneTimedContent timedContent{{static_cast<SceneDevices&>(*this), hubData, static_cast<SceneRoles&>(*this),
                                  static_cast<SceneTimeline&>(*this), static_cast<SceneLoadRecords&>(*this),
                                  static_cast<SceneChanges&>(*this), static_cast<SceneFrameState&>(*this),
                                  static_cast<ObjectScene&>(*this), tree, nodeGraph, renderCam, lights, asyncTasks,
                                  environment, fileLoading, batches, sceneHealth, timedContentRoles,
                                  timedContentRoles, timedContentRoles}};

  // Live-link changes (live_link/scene_live_link_update.h), with the steps
  // they take of the scene and the areas above them (scene_live_link_wiring.h).
  SceneLiveLinkSteps liveLinkSteps{*this};
  SceneLiveLinkUpdate liveLinkUpdate{{tree, *this, static_cast<SceneDevices&>(*this),
                                      static_cast<SceneFrameState&>(*this), static_cast<SceneChanges&>(*this),
                                      static_cast<SceneLoadRecords&>(*this), static_cast<const SceneTimeline&>(*this),
                                      static_cast<const SceneFileSettings&>(*this), static_cast<SceneRoles&>(*this),
                                      hubData, lights, mainTLAS, asyncTasks, liveInstancers, liveLinkRecords,
                                      activeCameraId, originalCameraId, gizmoManager, sceneConversion, batches,
                                      lightObjectWiring, structureRefit, removal, objectEdits, liveLinkSteps,
                                      liveLinkSteps}};

  // The per-frame update (update/scene_frame_update.h). Producers between
  // frames set the change flags below; the frame update runs the work each
  // asks for and clears it.
  SceneFrameUpdate frameUpdate{sceneFrameParts(*this, hubData), sceneFrameUpdateParts(*this)};
  // Refits of structures whose vertices moved in place
  // (frame/scene_structure_refit.h).
  SceneStructureRefit structureRefit{sceneFrameParts(*this, hubData)};
  // Vegetation in the wind (environment/scene_wind.h).
  SceneWind wind{{static_cast<SceneDevices&>(*this), hubData, static_cast<SceneRoles&>(*this),
                  static_cast<SceneFileSettings&>(*this), renderCam, static_cast<SceneFrameState&>(*this),
                  structureRefit}};
  // Forgets the previous frame's camera record, so the next frame has no
  // motion, and every device's wind state.
  void resetFrameHistory();
  // Switches the splitting of the path-tracing dispatch; `kind` 0 or 1.
  void setDispatchSplitting(bool on, uint8_t kind);
  // A scene test run's kind (see `testRunKind`): its frames are timed and
  // compared whole, so splitting is switched off.
  void setDispatchSplitting(uint8_t testRun);

  // Loading's roles and what its parts read of the scene
  // (scene_loading_wiring.h).
  SceneLoadingWiring loadingWiring{*this};
  // Loading: clearing and background deletion; the batches' geometry and
  // finalisation (loading/scene_batches.h).
  SceneBatches batches{loadingWiring.parts};
  // Hands a renderer scene no longer needed to the hub's deletion thread;
  // the caller must not use it afterwards.
  void deleteRendererSceneAsync(KUtils::KeloScene* scene);
  // The export for a new review session (scene_session_export.h).
  SceneSessionExport sessionExport{*this};

  // Conversion of a renderer scene's plug-ins (loading/scene_conversion.h).
  SceneConversion sceneConversion{loadingWiring.parts};

  // Loading by file kind, material assets and mesh files
  // (loading/scene_file_loading.h).
  SceneFileLoading fileLoading{loadingWiring.parts};
  // The main top-level structure, made once: the content-making role's when
  // there is one, else the scene's own, which loads then place their nodes
  // in.
  void createMainTopLevel();
  // The record of `path`, made and entered on first use.
  std::shared_ptr<LoadedAsset> getLoadedAsset(const char* path);
  // A new live-link record in place of the last one, which is retired.
  void createLiveLinkAsset();
  // A camera on a new tree node (the tree gives the id), registered; the
  // tree owns it.
  CameraEx* createCamera(const char* name);
  void registerCamera(CameraEx* camera);
  // The tree's "Multi Mattes" group of a scene keyed by node index.
  void setupEmptyScene();
  // The live link 2 manager's supplier of missing assets while a session is
  // active, else null.
  KUtils::TransferAssetsCallback* activeAssetSupplier();
  // Takes `asset`'s record out of loadedAssets and loadedAssetsById and
  // keeps its own resolver in retiredResolvers.
  void retireAsset(const std::shared_ptr<LoadedAsset>& asset);
  // Shows the live-link scene's selection and hover in the main top level
  // (once there is a real one) and the gizmo objects; called when either
  // the structure or the live link comes.
  void showLiveLinkHighlights();
  std::unique_ptr<TopLevelHighlighting> topLevelHighlights;
  // What the live link's instancers placed, by instancer id
  // (scene_live_instancers.h).
  std::unique_ptr<LiveInstancers> liveInstancers;
  // Expands a live link's `Instancer`, `KeloScene` or instancer-holding
  // `Node` again under its instancer id `id` (-1: a new one).
  void expandLiveLinkInstancer(RendererPlugin* plugin, int32_t id, LoadContext& context);
};

}  // namespace kldx
