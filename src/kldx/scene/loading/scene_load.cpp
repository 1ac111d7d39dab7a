// Loading a scene source by its kind: renderer scenes and USD stages through
// the parse entry, mesh caches, interchange files, a live link's scene or
// nothing; the loaded-asset records and the scene's cameras.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/geometry/geometry_entry.h"
#include "kldx/convert/nodes/framing_sphere.h"
#include "kldx/lights/sun_light.h"
#include "kldx/materials/material_manager.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/loading/scene_live_instancers.h"
#include "scene_load_services.h"
#include "kldx/scene/loading/scene_live_link_records.h"
#include "kutils/files/path_text.h"
#include "meshfiles/mesh_interface.h"
#include "alembic/alembic_reader_params.h"
#include "assets/voxel_loading.h"
#include "props/kldx_property.h"
#include "kldx/scene/loading/scene_file_loading.h"
#include "kldx/scene/loading/scene_loading_parts.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/scene/services/scene_services.h"
#include "kldx/scene/loading/scene_load_services.h"
#include "kldx/scene/lights/scene_light_setup.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/scene/loading/scene_batches.h"

namespace kldx {

namespace {

// The text after the last dot of `path`; empty without one.
std::string extensionOf(const char* path) {
  if (!path) return {};
  const std::string text(path);
  const size_t dot = text.rfind('.');
  return dot == std::string::npos ? std::string() : text.substr(dot + 1);
}

bool isAnyOf(const std::string& extension, std::initializer_list<const char*> kinds) {
  for (const char* kind : kinds) {
    if (strcasecmp(extension.c_str(), kind) == 0) return true;
  }
  return false;
}

const KUtils::Transform kIdentity{KUtils::Matrix::identity(), {}};

// A source the cache's materials can come from: a regular OBJ or PLY file.
bool isInterchangeSource(const std::string& source) {
  std::error_code failure;
  return isAnyOf(extensionOf(source.c_str()), {"obj", "ply"}) && std::filesystem::is_regular_file(source, failure);
}

// The interchange file the converter made mesh cache `path` from: the file
// its conversion recorded in "<cache>.source" (the cache lies in the
// program's cache folder, apart from its source), else the OBJ or PLY of
// the cache's name beside it; empty for none. The record is a path, read up
// to what a path can hold.
std::string convertedSource(const char* path) {
  const std::string cache(path);
  constexpr std::streamsize kLongestPath = 4096;
  if (std::ifstream record(cache + ".source", std::ios::binary); record) {
    std::string source(kLongestPath, '\0');
    record.read(source.data(), kLongestPath);
    source.resize(static_cast<size_t>(record.gcount()));
    if (record.gcount() < kLongestPath && isInterchangeSource(source)) return source;
  }
  const size_t slash = cache.find_last_of("/\\");
  const size_t dot = cache.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  for (const char* extension : {".obj", ".OBJ", ".ply", ".PLY"}) {
    if (const std::string source = cache.substr(0, dot) + extension; isInterchangeSource(source)) return source;
  }
  return {};
}

// The name a mesh cache's node and its materials take: the file name,
// without its extension, of the source it was converted from, as the user
// knows the model; else the cache's own.
KUtils::CharString meshCacheName(const char* path, const std::string& source) {
  return KUtils::replaceExtension(KUtils::getPathFileName(source.empty() ? path : source.c_str()).ptr(), nullptr);
}

// Releases a deletion hold as the scope ends, however it ends.
class ReleasedAtEnd {
 public:
  explicit ReleasedAtEnd(DeleteSceneThread::Hold& hold) : hold_(hold) {}
  ReleasedAtEnd(const ReleasedAtEnd&) = delete;
  ReleasedAtEnd& operator=(const ReleasedAtEnd&) = delete;
  ~ReleasedAtEnd() { hold_.release(); }

 private:
  DeleteSceneThread::Hold& hold_;
};

// The bounds of what mesh file `path` draws over its animation: the mesh
// and hair voxels' boxes at up to nine of its frames, spread evenly from
// the first to the last, so that what moves stays in view.
BoundingBox meshFileAnimationBounds(const char* path, const SceneLoadingParts& scene) {
  BoundingBox bounds;
  std::unique_ptr<KUtils::MeshFile> file = KUtils::newDefaultMeshFile(path);
  if (!file) return bounds;
  // Read as the load read it, through the scene's archives at its rate;
  // archives without stored bounds have them from their points.
  KUtils::MeshFileReaderSettings reader;
  reader.archiveCache = &scene.fileLoading.alembicArchives;
  reader.frameRate = static_cast<float>(scene.timeline.animation.frameRate);
  reader.boundsFlags = 1;
  KUtils::applyReaderSettings(*file, reader);
  if (file->init(path)) return bounds;
  const int32_t frames = std::max(file->getNumFrames(), 1);
  const int32_t samples = std::min(frames, 9);
  for (int32_t k = 0; k < samples; ++k) {
    const int32_t frame = samples > 1 ? static_cast<int32_t>(int64_t{k} * (frames - 1) / (samples - 1)) : 0;
    file->setCurrentFrame(static_cast<float>(frame));
    for (int32_t i = 0; i < file->getNumVoxels(); ++i) {
      if ((file->getVoxelFlags(i) & (KUtils::kVoxelMesh | KUtils::kVoxelHair)) == 0) continue;
      const KUtils::MeshBox box = file->getVoxelBBox(i);
      BoundingBox voxel;
      voxel.min = {box[0], box[1], box[2]};
      voxel.max = {box[3], box[4], box[5]};
      // A stored box counts only when it is finite and within reach.
      extendFramed(bounds, voxel);
    }
  }
  return bounds;
}

// A mesh file holds no camera: the view starts from an "Original Camera"
// framing what it holds.
void frameMeshFileView(const SceneLoadingParts& scene, const char* path, const LoadContext& context) {
  CameraEx* original = scene.cameras.createCamera("Original Camera");
  // With the exposure and lens of the view the user had.
  original->copyFrom(*scene.renderCam);
  original->metersScale = scene.settings.metresPerUnit;
  original->upAxisZ = context.upDirectionFlag ? 0 : 1;
  BoundingBox bounds = meshFileAnimationBounds(path, scene);
  extendFramed(bounds, context.bounds);
  scene.cameras.frameView(*original, bounds);
  scene.cameras.setActiveCamera(scene.originalCameraId);
  scene.cameras.syncRenderCamera();
  scene.renderCam->changed = true;
}

}  // namespace

// A file may claim more than the memory left holds: an allocation that
// fails anywhere in the load fails the load with the scene's memory message
// instead of ending the program, and a fresh load leaves the empty scene.
void SceneFileLoading::load(KUtils::ErrorCode& error, const char* path, int32_t importMask, LoadProgressFunction progress,
                 void* progressData, const LoadOptions& options, PostProcessOptions* postProcessing,
                 LoadResult& result) try {
  LoadContext context(importMask);
  scene_.sceneConversion.includeBudget = {};
  // The load's files refine within one budget; what loads later (a new
  // frame's file) takes one of its own.
  refinement.emplace(refinedTrianglesPerLoad());
  struct RefinementEnd {
    std::optional<KUtils::RefinementBudget>& budget;
    ~RefinementEnd() { budget.reset(); }
  } const refinementEnd{refinement};
  context.progress = progress;
  context.progressUserData = progressData;
  result.rootNode = -1;
  const bool fresh = context.isOpen();
  if (fresh) {
    std::function<void(const char*, int, int)> clearing;
    if (progress) {
      clearing = [progress, progressData](const char* text, int current, int total) {
        progress(progressData, text, current, total);
      };
    }
    scene_.steps.clearForLoad(clearing);
    context.addDefaultSun = options.addDefaultSun;
    // The structure survives later clears. Emptied, it counts the uses of
    // the content to come with the hub's material manager of now.
    if (!scene_.mainTLAS) scene_.steps.createMainTopLevel();
    if (scene_.roles.loadStructures) scene_.roles.loadStructures->setMaterials(scene_.materialConverter());
    if (scene_.roles.lightSetup) {
      // Prepared with the batch.
      for (BLASWrapper* unit :
           {scene_.roles.lightSetup->createUnitLightRect(), scene_.roles.lightSetup->createUnitLightSphere(20)}) {
        if (unit) context.geometries.push_back(unit);
      }
    }
  }
  // Deletions handed over from here on (and any of the clear's whose worker
  // has not begun yet) wait for the copy scheduling, which releases the
  // hold.
  scene_.deletionHold = scene_.hubData.sceneDeletion.hold();
  const ReleasedAtEnd releaseHold(scene_.deletionHold);
  error = {};
  const std::string extension = extensionOf(path);
  const auto started = std::chrono::steady_clock::now();
  const bool fromLiveLink = options.sourceKind == 2 || options.sourceKind == 3;
  if (fromLiveLink) {
    loadFromLiveLink(context, options, result);
  } else if (importMask != LoadContext::kCameras && isAnyOf(extension, {"klmesh", "abc"})) {
    loadMeshCache(error, path, context, options, result);
  } else if (path) {
    loadFile(error, path, extension, context, options, postProcessing, result);
  } else if (fresh) {
    scene_.steps.setupEmptyScene();
    if (context.addDefaultSun && scene_.roles.lightSetup) {
      scene_.roles.lightSetup->addDefaultSun(scene_.environmentMode() == kSkyEnvironment,
                                             scene_.settings.upDirectionFlag);
    }
  }

  if (scene_.originalCameraId < 0) {
    // Kept as the original camera, so that later imports do not make
    // another one and take the view from the user's camera.
    const CameraEx* original = scene_.cameras.createCamera("Original Camera");
    scene_.activeCameraId = original->id();
    scene_.originalCameraId = scene_.activeCameraId;
  }
  if (path || fromLiveLink) {
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    logInfo("Loading scene took %.2f seconds !", seconds.count());
  }
  if (error) return;
  if (fresh) {
    scene_.settings.upDirectionFlag = context.upDirectionFlag;
    scene_.settings.leftHanded = context.leftHanded;
  }
  scene_.batches.finalizeBatch(error, path, context, result, options.keepBatchOpen);
  if (options.sourceKind == 3 && !error && scene_.roles.lightSetup) {
    // The reload clear released the lights before: the table holds the
    // lights this load put on the light list.
    for (int32_t light : scene_.roles.lightSetup->lights()) scene_.roles.lightSetup->reportLightToLiveLink(light);
  }
} catch (const std::bad_alloc&) {
  result.rootNode = -1;
  if (importMask == LoadContext::kOpen) scene_.steps.clearForLoad({});
  error = KUtils::ErrorCode("kldx::SceneFileLoading::load", -1, "Not enough memory to load '%s'",
                            path ? path : "<live link>");
}

void SceneFileLoading::loadFromLiveLink(LoadContext& context, const LoadOptions& options, LoadResult& result) {
  const KUtils::CharString scenePath =
      scene_.roles.liveLink ? scene_.roles.liveLink->scenePath() : KUtils::CharString();
  scene_.records.pathResolver.attachScene(scenePath.ptr() ? scenePath.ptr() : "", scene_.assets.activeAssetSupplier());
  scene_.settings.treeByIndex = options.sourceKind == 3;
  scene_.settings.treeById = !scene_.settings.treeByIndex;
  if (!scene_.tree.empty()) {
    // No GPU work of the old content is in flight while it is released.
    scene_.gpu.waitIdleAllDevices();
    scene_.removal.releaseTreeContent(false);
  }
  scene_.tree.setIdKeyed(options.sourceKind != 3);
  // A live link 1 host's nodes are mapped by id, with no groups of their own.
  scene_.settings.hierarchyMode = options.sourceKind == 3;
  scene_.records.liveLinkScene = true;
  scene_.assets.createLiveLinkAsset();
  context.setAsset(scene_.records.liveLinkAsset, options.name);
  if (scene_.roles.liveLink &&
      (scene_.roles.liveLink->sessionState() == 2 || scene_.roles.liveLink->sessionState() == 3)) {
    context.sessionValues = scene_.roles.liveLink->sessionValues();
  }
  if (!scene_.roles.liveLink) return;
  PluginManager* plugins = scene_.roles.liveLink->plugins();
  {
    // The host's instancers keep what they place.
    const LiveInstancers::Recording instancers(*scene_.liveInstancers, *scene_.liveLinkRecords);
    if (scene_.roles.converters) {
      scene_.roles.converters->createPlugins(context, plugins, "");
    } else if (plugins) {
      scene_.sceneConversion.loadKLScene(context, plugins, "", nullptr, nullptr);
    }
  }
  recordConvertedNodes(scene_.tree, scene_.roles, context.pluginNodes, *scene_.roles.liveLink);
  scene_.liveLinkRecords->flush(*scene_.roles.liveLink);
  result.rootNode = context.rootNode;
  scene_.roles.liveLink->markChangesApplied();
  if (scene_.timeline.animation.frameRate > 0.0)
    scene_.steps.setAnimationTime(scene_.roles.liveLink->currentFrame() / scene_.timeline.animation.frameRate, 255);
}

void SceneFileLoading::loadMeshCache(KUtils::ErrorCode& error, const char* path, LoadContext& context,
                          const LoadOptions& options, LoadResult& result) {
  scene_.records.pathResolver.attachScene("", nullptr);
  // A file opened on its own stands as its program made it: an archive is
  // Y-up by Alembic's convention, a mesh cache Z-up as the converter writes
  // it.
  if (context.isOpen() && isAnyOf(extensionOf(path), {"abc"})) {
    context.upDirectionFlag = true;
    scene_.settings.upDirectionFlag = true;
  }
  const bool hostConvention =
      !(scene_.settings.hostKind == 2 || scene_.settings.hostKind == 3 || scene_.settings.hostKind == 7);
  BLASWrapper* mesh = nullptr;
  // Played once unless the load loops its animation.
  MeshFileAnimSettings animation;
  animation.type = options.loopAnimation ? 0 : 1;
  GeometryLoadResult loaded{&context.geometries, false, &error, nullptr};
  const int32_t mainMapChannel = hostConvention ? 1 : 0;
  if (scene_.roles.converters) {
    MeshLoadState state{&context.geometries, &error};
    int32_t node = -1;
    mesh = scene_.roles.converters->loadKLMesh(path, {1, !options.loopAnimation}, state, hostConvention, node);
  } else {
    // An archive opened as the scene plays at the rate its samples were
    // taken; a file of no rate of its own keeps the scene's.
    if (context.isOpen()) {
      if (const double rate = meshFileSampledRate(path); rate > 0.0) scene_.timeline.animation.frameRate = rate;
    }
    mesh = loadKLMesh(path, animation, loaded, mainMapChannel);
    // A file that gave nothing to draw is a failed load, not an empty scene.
    if (!mesh && !error)
      error = KUtils::ErrorCode("kldx::SceneFileLoading::loadMeshCache", -1, "No triangles in '%s'", path);
  }
  if (mesh) {
    const KUtils::CharString name =
        meshCacheName(path, isAnyOf(extensionOf(path), {"klmesh"}) ? convertedSource(path) : std::string());
    int32_t instance = -1;
    if (scene_.roles.contentMaking) {
      scene_.roles.contentMaking->nameGeometry(mesh, name);
      instance = scene_.roles.contentMaking->addInstance(
          mesh, packMaterialId(scene_.roles.contentMaking->addDefaultMaterial()));
    } else if (scene_.roles.loadStructures) {
      const uint32_t code = packMaterialId(meshCacheMaterial(path, context));
      instance = scene_.roles.loadStructures->addInstance(mesh, &kIdentity, code, nullptr, nullptr);
    }
    result.rootNode = scene_.tree.addNode(kIdentity, {}, name, name, -1, scene_.settings.upDirectionFlag, instance, 0);
    KUtils::Transform world = kIdentity;
    if (scene_.mainTLAS && instance >= 0) scene_.mainTLAS->instanceBounds(instance, context.bounds, world);
    if (loaded.animated && instance >= 0 && !scene_.roles.contentMaking) {
      followMeshFileFrames(path, instance, animation.type, mainMapChannel, context.isOpen());
    }
  }
  if (!context.isOpen()) return;
  scene_.sceneConversion.lightWithDefaultSun(scene_.settings.upDirectionFlag);
  if (mesh && scene_.originalCameraId < 0) frameMeshFileView(scene_, path, context);
}

void SceneFileLoading::followMeshFileFrames(const char* path, int32_t instance, int32_t playback, int32_t mainMapChannel,
                                 bool opened) {
  scene_.timedGeometry.followMeshFile(instance, path, playback, mainMapChannel);
  if (!opened) return;
  // The scene's animation is the file's frames, from its first, at the
  // scene's rate (the archive's own, set before the load).
  const auto asset = scene_.records.loadedAssets.find(path);
  const int32_t frames = asset != scene_.records.loadedAssets.end() && asset->second ? asset->second->frameCount : 1;
  if (frames <= 1 || scene_.timeline.animation.frameRate <= 0.0) return;
  scene_.timeline.animated = true;
  scene_.timeline.animationStart = 0.0;
  scene_.timeline.animationEnd = (frames - 1) / scene_.timeline.animation.frameRate;
  scene_.timeline.currentTime = scene_.timeline.animationStart;
}

int32_t SceneFileLoading::meshCacheMaterial(const char* path, LoadContext& context) {
  MaterialManager* materials = scene_.materialConverter();
  if (!materials) return 0;
  const std::string source = isAnyOf(extensionOf(path), {"klmesh"}) ? convertedSource(path) : std::string();
  if (source.empty()) return materials->addDefaultMaterial();
  // The materials belong to the cache's own asset (its proxy record), whose
  // paths then resolve beside the source, where its textures lie.
  const std::shared_ptr<LoadedAsset> asset = scene_.assets.getLoadedAsset(path);
  if (asset->meshCacheMaterial >= 0 && materials->getMaterial(asset->meshCacheMaterial)) {
    return asset->meshCacheMaterial;
  }
  asset->pathResolver->attachScene(source.c_str(), nullptr);
  context.setAsset(asset, KUtils::CharString());
  const std::vector<int32_t> byId = scene_.steps.importInterchangeMaterials(source.c_str(), context);
  if (byId.empty()) return materials->addDefaultMaterial();
  if (byId.size() == 1) return asset->meshCacheMaterial = byId.front();
  const KUtils::CharString name = meshCacheName(path, source);
  return asset->meshCacheMaterial =
             materials->addImportedMultiMaterial(name.ptr(), asset->sceneIndex, asset->assetId, byId);
}

void SceneFileLoading::loadFile(KUtils::ErrorCode& error, const char* path, const std::string& extension,
                     LoadContext& context, const LoadOptions& options, PostProcessOptions* postProcessing,
                     LoadResult& result) {
  scene_.records.pathResolver.attachScene(path, nullptr);
  const std::shared_ptr<LoadedAsset> asset = scene_.assets.getLoadedAsset(path);
  context.setAsset(asset, options.name);
  if (isAnyOf(extension, {"klscene", "usd", "usda", "usdc", "usdz"})) {
    context.loopAnimation = options.loopAnimation;
    context.postProcessing = postProcessing;
    scene_.sceneConversion.parseKLScene(error, context, path);
  } else {
    asset->assetType = 2;
    if (scene_.roles.converters) {
      scene_.roles.converters->importAssetFile(error, context, path);
    } else {
      error = scene_.steps.importInterchangeFile(path, context);
    }
    if (!error && context.addDefaultSun && scene_.roles.lightSetup) {
      scene_.roles.lightSetup->addDefaultSun(context.upDirectionFlag, context.upDirectionFlag);
    }
  }
  result.rootNode = context.rootNode;
  if (error) {
    scene_.assets.retireAsset(asset);
    if (scene_.records.sceneAsset == asset) scene_.records.sceneAsset.reset();
  }
  if (scene_.environmentMode() != kSkyEnvironment || !scene_.roles.lightSetup) return;
  const std::vector<int32_t> lights = scene_.roles.lightSetup->lights();
  if (lights.size() == 1 && scene_.roles.lightSetup->lightName(lights[0]) == kDefaultSunName)
    scene_.roles.lightSetup->enableLight(lights[0]);
}

}  // namespace kldx
