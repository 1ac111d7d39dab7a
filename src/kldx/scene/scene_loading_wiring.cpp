// The scene's side of loading: the adapters that answer loading's roles
// from the scene, and the scene's own operations around its loads.
#include "kldx/scene/scene_loading_wiring.h"

#include "assets/assimp_import.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/gizmos/moving_instance_tracker.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "kldx/livelink/tirsel_kelo_distributed_renderer.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/loading/live_link_change_source.h"
#include "kldx/scene/loading/scene_live_link_records.h"
#include "kldx/scene/loading/scene_load_services.h"
#include "kldx/scene/records/scene_gizmo_records.h"
#include "kldx/scene/records/top_level_highlighting.h"
#include "kldx/scene/scene.h"

namespace kldx {

// The scene reference is set before parts, in the order of declaration. The constructor of parts
// reads many members of the scene by name, so whatever it reads must already be constructed when
// the wiring is made.
SceneLoadingWiring::SceneLoadingWiring(Scene& scene) : scene_(scene), parts(scene) {}

std::shared_ptr<LoadedAsset> SceneLoadingWiring::getLoadedAsset(const char* path) {
  return scene_.getLoadedAsset(path);
}
void SceneLoadingWiring::retireAsset(const std::shared_ptr<LoadedAsset>& asset) { scene_.retireAsset(asset); }
void SceneLoadingWiring::createLiveLinkAsset() { scene_.createLiveLinkAsset(); }
KUtils::TransferAssetsCallback* SceneLoadingWiring::activeAssetSupplier() { return scene_.activeAssetSupplier(); }

CameraEx* SceneLoadingWiring::createCamera(const char* name) { return scene_.createCamera(name); }
void SceneLoadingWiring::registerCamera(CameraEx* camera) { scene_.registerCamera(camera); }
void SceneLoadingWiring::setActiveCamera(MovableUID id) { scene_.setActiveCamera(id); }
void SceneLoadingWiring::syncRenderCamera() { scene_.syncRenderCamera(); }
// The qualified name reaches the free function; unqualified, it would find this member again.
std::vector<CameraEx*> SceneLoadingWiring::listedCameras() { return kldx::listedCameras(scene_); }
void SceneLoadingWiring::frameView(CameraEx& camera, const BoundingBox& bounds) {
  frameOriginalView(camera, bounds, scene_.metresPerUnit);
}

// A cleared scene is asked to end in the usable state, the one that usable() tests for.
void SceneLoadingWiring::clearForLoad(const std::function<void(const char*, int, int)>& progress) {
  scene_.clear(Scene::kUsable, progress);
}
// Exactly one state counts as usable. After markBroken this answers false until something sets the
// state back, as clearForLoad asks the scene to do.
bool SceneLoadingWiring::usable() const { return scene_.sceneState == Scene::kUsable; }
void SceneLoadingWiring::markBroken() { scene_.sceneState = Scene::kBroken; }
void SceneLoadingWiring::setupEmptyScene() { scene_.setupEmptyScene(); }
void SceneLoadingWiring::createMainTopLevel() { scene_.createMainTopLevel(); }
uint32_t SceneLoadingWiring::setAnimationTime(double time, uint32_t mask) {
  return scene_.setAnimationTime(time, mask);
}
bool SceneLoadingWiring::upAxisZ() const { return scene_.upAxisZ(); }
UserAttributeStrings SceneLoadingWiring::userAttributeStrings() {
  return {*scene_.stringManager, scene_.exportNodeNameKey.id};
}
// This only raises a flag; no navigation data is worked out during the call.
void SceneLoadingWiring::recheckNavigation() { scene_.walking.navigation.recheck = true; }
KUtils::ErrorCode SceneLoadingWiring::importInterchangeFile(const char* path, LoadContext& context) {
  return loadAssImpAsset(scene_, path, context);
}
std::vector<int32_t> SceneLoadingWiring::importInterchangeMaterials(const char* path, LoadContext& context) {
  return AssImpHelper(scene_, context).importMaterials(path);
}

void SceneLoadingWiring::recordAnimatedGeometry(const LoadContext& context, int32_t instance,
                                                const KUtils::KeloPlugin* plugin) {
  scene_.timedContent.recordAnimatedGeometry(context, instance, plugin);
}
void SceneLoadingWiring::followMeshFile(int32_t instance, const char* path, int32_t playback, int32_t mainMapChannel) {
  // The instance's whole record is overwritten. A second call for the same instance leaves only
  // the later path, playback and map channel, and an earlier plug-in link is replaced by null.
  scene_.timedContent.animatedGeometry[instance] = {nullptr, -1, {}, path, playback, mainMapChannel};
}
bool SceneLoadingWiring::readsAnimatedGeometryOf(int32_t assetId) const {
  return scene_.timedContent.readsAnimatedGeometryOf(assetId);
}

void SceneLoadingWiring::loadDomeLights(const KeloPluginMap& plugins, LoadContext& context, const KUtils::Vector& up,
                                        bool force) {
  scene_.environment.loadDomeLights(plugins, context, up, force);
}
void SceneLoadingWiring::loadEnvironmentFog(const KeloPluginMap& plugins, LoadContext& context, bool force) {
  scene_.environment.loadEnvironmentFog(plugins, context, force);
}
bool SceneLoadingWiring::readsFogGizmosOf(int32_t assetId) const {
  return scene_.environment.readsFogGizmosOf(assetId);
}

void SceneLoadingWiring::deleteObject(MovableObject* object) { scene_.removal.deleteObject(object); }
void SceneLoadingWiring::releaseTreeContent(bool emptyTopLevel) { scene_.removal.releaseTreeContent(emptyTopLevel); }

std::optional<double> SceneLoadingWiring::liveHostFrame() const { return scene_.liveHostFrame(); }
// Null while no change source is set, so callers have to test the result. The source is returned
// through its LiveLinkRecords interface.
LiveLinkRecords* SceneLoadingWiring::changeRecords() { return scene_.liveLinkUpdate.liveLinkChangeSource; }
int32_t SceneLoadingWiring::liveNodeOf(const Plugin* node) const {
  const LiveLinkChangeSource* source = scene_.liveLinkUpdate.liveLinkChangeSource;
  // -1 stands for no live node here, so a load without a change source gets the same kind of
  // answer for every plug-in.
  return source ? source->nodeOf(node) : -1;
}

SceneLightSet* Scene::ownLights() const { return loadingWiring.parts.ownLights(); }

MaterialManager* Scene::materialConverter() const { return loadingWiring.parts.materialConverter(); }

void Scene::expandLiveLinkInstancer(RendererPlugin* plugin, int32_t id, LoadContext& context) {
  sceneConversion.expandLiveLinkInstancer(plugin, id, context);
}

void Scene::showLiveLinkHighlights() {
  // Both sides must exist. createMainTopLevel calls this after it has made new highlights, so that
  // a connected link does not keep showing into the former ones.
  if (liveLink && topLevelHighlights) liveLink->showHighlightsIn(topLevelHighlights.get(), &gizmoManager);
}

void Scene::createMainTopLevel() {
  // With a content maker the top level comes from it and the method ends here. loadStructures,
  // topLevelHighlights and lights are not touched on this path, so code that needs the concrete
  // structure must test loadStructures first, as loadNodesDecalsClippers does.
  if (contentMaking) {
    mainTLAS = contentMaking->createTopLevel("Main TLAS");
    return;
  }
  // Each load gives the structure the material manager (below).
  auto structures = std::make_unique<TLASWrapper>(devices, KUtils::CharString("Main TLAS"), hubData.threadManager,
                                                  nullptr, movingInstances.get());
  structures->setObjectLayer(this);
  // The plain pointer is taken before the move below, which leaves structures null. It and the
  // highlights' reference stay good because the move hands over ownership and not the object.
  // mainTLAS is replaced last, after the former highlights are gone, so these never outlive the
  // structure they refer to.
  loadStructures = structures.get();
  topLevelHighlights = std::make_unique<TopLevelHighlighting>(*structures);
  mainTLAS = std::move(structures);
  showLiveLinkHighlights();
  // The scene's own lights, unless a light role was given.
  if (!lights) {
    // The set is made once: later calls find lights filled and keep it. lightSetup is only
    // borrowed from it, and only when no other was given, and must be read before own is moved
    // from.
    auto own = std::make_unique<SceneLightSet>(*this, loadStructures);
    if (!lightSetup) lightSetup = own.get();
    lights = std::move(own);
  }
}

// One record serves each path. The first request makes it and later ones return the same shared
// pointer, so no second id is used. A null path counts as the empty key. With nextAssetId at 5, a
// new path gets id 5 and leaves 6; asking again returns the record with id 5.
std::shared_ptr<LoadedAsset> Scene::getLoadedAsset(const char* path) {
  const std::string key(path ? path : "");
  if (const auto found = loadedAssets.find(key); found != loadedAssets.end()) return found->second;
  auto asset = std::make_shared<LoadedAsset>(hubData, nullptr);
  asset->path = KUtils::CharString(key.c_str());
  // The scene's resolver has mostly just read this file's asset map: the
  // record copies it rather than reading the file again.
  asset->pathResolver->attachScene(key.c_str(), nullptr, pathResolver);
  // The counter is shared with createLiveLinkAsset, which keeps file assets and live-link assets
  // apart in loadedAssetsById.
  asset->assetId = nextAssetId++;
  asset->sceneIndex = sceneIndex;
  asset->liveLinkHost = nullptr;
  asset->ownsPlugins = !liveLinkScene;
  loadedAssets.emplace(key, asset);
  loadedAssetsById.emplace(asset->assetId, asset);
  return asset;
}

KUtils::TransferAssetsCallback* Scene::activeAssetSupplier() {
  // The supplier is handed out only while the second link reports an active scene; otherwise the
  // asset is attached without one.
  return liveLink2 && liveLink2->isSceneActive() ? liveLink2->assetSupplier() : nullptr;
}

void Scene::createLiveLinkAsset() {
  // The old asset is retired while this member still holds it; the assignment below lets go of
  // that hold.
  if (liveLinkAsset) retireAsset(liveLinkAsset);
  liveLinkAsset = std::make_shared<LoadedAsset>(hubData, nullptr);
  // The pending records are made once and kept when the live-link asset is replaced.
  if (!liveLinkRecords) liveLinkRecords = std::make_unique<PendingLiveLinkRecords>();
  const KUtils::CharString scenePath = liveLink ? liveLink->scenePath() : KUtils::CharString();
  const bool named = scenePath.length() > 0;
  // The placeholder serves only as the asset's path and map key. The resolver below is given the
  // real scene path, or an empty string when there is none.
  liveLinkAsset->path = named ? scenePath : KUtils::CharString("<live link>");
  liveLinkAsset->pathResolver->attachScene(scenePath.ptr() ? scenePath.ptr() : "", activeAssetSupplier(), pathResolver);
  liveLinkAsset->assetId = nextAssetId++;
  liveLinkAsset->sceneIndex = sceneIndex;
  liveLinkAsset->ownsPlugins = false;
  // Indexing replaces whatever was registered under this path, where getLoadedAsset only adds. A
  // later getLoadedAsset with the same path therefore returns the live-link asset.
  loadedAssets[liveLinkAsset->path.ptr()] = liveLinkAsset;
  loadedAssetsById[liveLinkAsset->assetId] = liveLinkAsset;
}

CameraEx* Scene::createCamera(const char* name) {
  const KUtils::CharString cameraName(name ? name : "");
  // The tree has two ways to add a node, and treeById selects between them. Either way the camera
  // gets a root-level node with the identity transform, whose id it needs before it can be
  // constructed.
  const MovableUID node =
      treeById ? tree.addMappedNode(kIdentityTransform, {}, -1, cameraName.ptr())
               : tree.addNode(kIdentityTransform, {}, cameraName, cameraName, -1, upDirectionFlag, -1, 0);
  auto* camera = new CameraEx(*this, node);
  camera->setName(cameraName);
  registerCamera(camera);
  return camera;
}

void Scene::registerCamera(CameraEx* camera) {
  // A camera without a tree node has a negative id and cannot be registered: the tree entry and
  // the graph link are both keyed by it.
  if (!camera || camera->id() < 0) return;
  tree.setObject(camera->id(), camera);
  nodeGraph.connect({Graph::kMovable, camera->id(), nullptr}, {Graph::kCameraList, 0, nullptr}, 0);
  // The revision rises with each registration, so a reader that kept the former number can tell
  // that the list has changed.
  ++cameraListRevision;
}

void Scene::setupEmptyScene() {
  // Without treeByIndex no group node is made, and multiMatteGroupNode keeps its value.
  if (!treeByIndex) return;
  const KUtils::CharString name("Multi Mattes");
  multiMatteGroupNode = tree.addNode(kIdentityTransform, {}, name, name, -1, upDirectionFlag, -1, 0);
}

// The change source takes precedence over the link itself. If it has no frame yet the answer is
// 0.0 and not empty, so an empty result means that there is no live host at all. Frame 24 gives
// 24.0, and kNoFrame gives 0.0.
std::optional<double> Scene::liveHostFrame() const {
  if (liveLinkUpdate.liveLinkChangeSource) {
    const int32_t frame = liveLinkUpdate.liveLinkChangeSource->currentFrame();
    return frame == kNoFrame ? 0.0 : static_cast<double>(frame);
  }
  if (liveLink) return liveLink->currentFrame();
  return std::nullopt;
}

}  // namespace kldx
