/*
 * Loading reaches the scene through one adapter, which implements seven role interfaces and
 * forwards their calls to the scene or to its areas for timed content, environment, removal and
 * the live link. The adapter also holds the parts that loading works with, built from the same
 * scene. Those parts take the scene's wiring for each of the seven roles, so a call from loading
 * passes through parts to the adapter and on to the scene. The adapter keeps no state besides the
 * scene reference and these parts, and must not be used after the scene is gone.
 */
#pragma once
// The scene's side of loading: the roles loading reaches the scene's own
// operations and the areas above loading through, and what loading reads
// of the scene, made from the whole scene.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kldx/scene/loading/scene_loading_parts.h"
#include "kldx/scene/loading/scene_loading_roles.h"

namespace kldx {

class Scene;

class SceneLoadingWiring final : public LoadedAssetRegistry,
                                 public CameraRegistration,
                                 public SceneLoadSteps,
                                 public AnimatedGeometryRegistry,
                                 public EnvironmentLoading,
                                 public ObjectRemoval,
                                 public LiveHostView {
 public:
  explicit SceneLoadingWiring(Scene& scene);
  // A copy would carry parts whose roles still lead to the scene's own wiring and not to the copy.
  SceneLoadingWiring(const SceneLoadingWiring&) = delete;
  SceneLoadingWiring& operator=(const SceneLoadingWiring&) = delete;

  // LoadedAssetRegistry
  std::shared_ptr<LoadedAsset> getLoadedAsset(const char* path) override;
  void retireAsset(const std::shared_ptr<LoadedAsset>& asset) override;
  void createLiveLinkAsset() override;
  // May return null, when no active link supplies assets.
  KUtils::TransferAssetsCallback* activeAssetSupplier() override;
  // CameraRegistration
  CameraEx* createCamera(const char* name) override;
  void registerCamera(CameraEx* camera) override;
  // Selecting a camera and bringing the render camera in line with it are separate steps, left to
  // the caller.
  void setActiveCamera(MovableUID id) override;
  void syncRenderCamera() override;
  std::vector<CameraEx*> listedCameras() override;
  void frameView(CameraEx& camera, const BoundingBox& bounds) override;
  // SceneLoadSteps
  void clearForLoad(const std::function<void(const char*, int, int)>& progress) override;
  bool usable() const override;
  void markBroken() override;
  void setupEmptyScene() override;
  void createMainTopLevel() override;
  uint32_t setAnimationTime(double time, uint32_t mask) override;
  bool upAxisZ() const override;
  UserAttributeStrings userAttributeStrings() override;
  void recheckNavigation() override;
  KUtils::ErrorCode importInterchangeFile(const char* path, LoadContext& context) override;
  std::vector<int32_t> importInterchangeMaterials(const char* path, LoadContext& context) override;
  // AnimatedGeometryRegistry
  void recordAnimatedGeometry(const LoadContext& context, int32_t instance, const KUtils::KeloPlugin* plugin) override;
  void followMeshFile(int32_t instance, const char* path, int32_t playback, int32_t mainMapChannel) override;
  bool readsAnimatedGeometryOf(int32_t assetId) const override;
  // EnvironmentLoading
  void loadDomeLights(const KeloPluginMap& plugins, LoadContext& context, const KUtils::Vector& up,
                      bool force) override;
  void loadEnvironmentFog(const KeloPluginMap& plugins, LoadContext& context, bool force) override;
  bool readsFogGizmosOf(int32_t assetId) const override;
  // ObjectRemoval
  void deleteObject(MovableObject* object) override;
  void releaseTreeContent(bool emptyTopLevel) override;
  // LiveHostView
  std::optional<double> liveHostFrame() const override;
  // Null without a change source, the state in which liveNodeOf returns -1.
  LiveLinkRecords* changeRecords() override;
  int32_t liveNodeOf(const Plugin* node) const override;

 private:
  // Has to stay above parts, as members are initialised in the order of declaration.
  Scene& scene_;

 public:
  // What loading's parts are made with; declared after the scene, which it
  // is made from.
  const SceneLoadingParts parts;
};

// Whole is a template parameter so that this header can name the scene's members while Scene is
// only declared; they are looked up where the constructor is instantiated, with scene.h included.
// The requires clause leaves copying alone: for a non-const SceneLoadingParts this template would
// otherwise be a better match than the copy constructor. The last seven initialisers all take
// scene.loadingWiring, each as a different role. That wiring may still be under construction at
// this point, so the roles must not be called from here.
template <class Whole>
  requires(!std::is_same_v<std::remove_const_t<Whole>, SceneLoadingParts>)
SceneLoadingParts::SceneLoadingParts(Whole& scene)
    : gpu(scene),
      frame(scene),
      changes(scene),
      timeline(scene),
      settings(scene),
      records(scene),
      roles(scene),
      hubData(scene.hubData),
      sceneIndex(scene.sceneIndex),
      objects(scene),
      tree(scene.tree),
      nodeGraph(scene.nodeGraph),
      mainTLAS(scene.mainTLAS),
      lights(scene.lights),
      renderCam(scene.renderCam),
      activeCameraId(scene.activeCameraId),
      originalCameraId(scene.originalCameraId),
      asyncTasks(scene.asyncTasks),
      liveLinkRecords(scene.liveLinkRecords),
      liveInstancers(scene.liveInstancers),
      deletionHold(scene.deletionHold),
      mtlxUnwrap(scene.mtlxUnwrap),
      rasterGizmos(scene.rasterGizmos),
      constants(scene.constants),
      descriptors(scene.descriptors),
      rayDispatch(scene.rayDispatch),
      listedObjects(scene.listedObjects),
      decals(scene.decals),
      sceneConversion(scene.sceneConversion),
      fileLoading(scene.fileLoading),
      batches(scene.batches),
      assets(scene.loadingWiring),
      cameras(scene.loadingWiring),
      steps(scene.loadingWiring),
      timedGeometry(scene.loadingWiring),
      environment(scene.loadingWiring),
      removal(scene.loadingWiring),
      liveHost(scene.loadingWiring) {}

}  // namespace kldx
