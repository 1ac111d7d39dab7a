// Proxy mesh files read into the scene: each file and frame once, its mesh
// voxels gathered into structures of up to about a million faces (one per
// voxel when the file's voxel table cannot be read quickly) and converted
// on worker threads; a file that cannot be opened is reported once and
// skipped afterwards.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "assets/voxel_grouping.h"
#include "assets/voxel_loading.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/geometry/geometry_entry.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "scene_geometry_loading.h"
#include "kutils/threads/thread_manager.h"
#include "meshfiles/mesh_interface.h"
#include "meshfiles/mesh_subdivider.h"
#include "meshfiles/mesh_voxel.h"
#include "kldx/scene/loading/scene_file_loading.h"
#include "kldx/scene/loading/scene_loading_parts.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/services/scene_services.h"
#include "kldx/scene/loading/scene_conversion.h"

namespace kldx {

namespace {

constexpr const char* kOrigin = "kldx::SceneFileLoading::loadKLMesh";

// The frame of a file of `count` frames; sets `animated` when it moves.
float proxyFrame(const MeshFileAnimSettings& animation, const LoadedAsset* asset, int32_t count, bool& animated) {
  return meshFileFrameOf(animation, count, asset && asset->alembic ? asset->frameOffset : 0.0f, animated);
}

std::string frameText(float frame) {
  char text[1024];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(frame));
  return text;
}

// A mesh cache file's voxels are subdivided when the plug-in asks it of
// every mesh (an Alembic file subdivides its meshes as it builds them).
std::optional<KUtils::SubdivisionParams> meshSubdivision(bool alembic, const KUtils::MeshFileReaderSettings& r) {
  const KUtils::AlembicReaderParams& b = r.block;
  if (alembic || !b.subdivideMeshes || b.subdivision[1] <= 0) return std::nullopt;
  return KUtils::SubdivisionParams{b.subdivision[0], b.subdivision[1], b.subdivision[2], b.subdivision[3],
                                   b.subdivisionLast};
}

// The render camera as multi-resolution voxels are assembled for it: the
// angle of one pixel of the image and the camera's place. The voxels are
// rated in the file's own space, so the camera is moved into that space
// from the world the file's placement puts it in (a scaled-up file is seen
// closer, so finer).
KUtils::Vector cameraInFileSpace(const CameraEx& camera, const KUtils::Transform* placement) {
  const KUtils::Vector position = camera.currentTransform().offset;
  if (!placement) return position;
  KUtils::Transform inverse = *placement;
  return inverse.makeInverse() ? inverse.m * position + inverse.offset : position;
}

class CameraLevelView final : public KUtils::MeshViewObject {
 public:
  CameraLevelView(const CameraEx& camera, uint32_t imageWidth, const KUtils::Transform* placement)
      : position_(cameraInFileSpace(camera, placement)),
        fov_(camera.getEffectiveFov()),
        // Before the image has a size, the width of a common display.
        width_(imageWidth > 0 ? static_cast<float>(imageWidth) : 1920.0f) {}

  float selectionValue(const float centre[4]) const override {
    return KUtils::length(KUtils::Vector{centre[0], centre[1], centre[2]} - position_);
  }
  void viewParameters(uint8_t, float& a, float& b, float position[4]) const override {
    a = fov_;
    b = width_;
    position[0] = position_.x, position[1] = position_.y, position[2] = position_.z, position[3] = 0.0f;
  }

 private:
  KUtils::Vector position_;
  float fov_;
  float width_;
};

// The geometry an Alembic file gives depends on the settings it is read
// with: two plug-ins naming one file with different settings share nothing.
std::string cacheKey(const std::string& frame, bool alembic, const KUtils::MeshFileReaderSettings& r) {
  if (!alembic) {
    // A mesh cache file's geometry depends on its subdivision and detail.
    const std::optional<KUtils::SubdivisionParams> subdivision = meshSubdivision(alembic, r);
    if (!subdivision && r.pixelScale == 1.0f) return frame;
    const KUtils::SubdivisionParams p = subdivision.value_or(KUtils::SubdivisionParams{0, 0, 0, 0, 0});
    char text[256];
    std::snprintf(text, sizeof text, "%s|%d %d %d %d %d %a", frame.c_str(), p.scheme, p.level, p.mapBorderMode,
                  p.keepGeometryBorders, p.smoothMapChannels, static_cast<double>(r.pixelScale));
    return text;
  }
  const KUtils::AlembicReaderParams& b = r.block;
  char text[512];
  std::snprintf(text, sizeof text, "%s|%d %a %d %d %d %d %d %a %a|%d %d %d %d %d %d %d %d %d %a %d %d %a %a %d %d %d %d %d %d|",
                frame.c_str(), r.normalsMode, static_cast<double>(r.smoothAngle), r.boundsFlags, r.previewFaces,
                r.faceSetMode, r.useFullNames, r.firstMapChannel, static_cast<double>(r.hairWidthMultiplier),
                static_cast<double>(r.particleWidthMultiplier), b.version, b.sortVoxels, b.flagWord,
                b.subdivideMeshes, b.subdivision[0], b.subdivision[1], b.subdivision[2], b.subdivision[3],
                b.subdivisionLast, static_cast<double>(b.velocityMultiplier), b.instancing, b.motionBlur,
                static_cast<double>(b.shutterLength), static_cast<double>(b.shutterCentre), b.hairBoundsGrowth,
                b.alembicMode, b.velocitySource, b.loadMask, b.useAlembicVisibility, b.particleUseNormals);
  // The texts last, each ended by a separator no name holds.
  std::string key = text + r.velocityName + '\n' + std::to_string(r.useAlembicTransform) + '\n' + r.objectPath;
  for (const std::string& layer : r.layers) key += '\n' + layer;
  return key + '\0' + r.referenceSetsKey;
}

void fail(GeometryLoadResult& result, int32_t code, const char* format, const char* path) {
  if (result.error) *result.error = KUtils::ErrorCode(kOrigin, code, format, path);
}

// Makes the structures of one load: the first one is instanced, the others
// are its children and so drawn with it.
class ProxyGroups final : public VoxelGroupCallback {
 public:
  ProxyGroups(TLASWrapper& structures, GeometryLoadResult& result, const std::string& name, int32_t updateMode,
              int32_t mainMapChannel)
      : structures_(structures), result_(result), name_(name), updateMode_(updateMode), mainMap_(mainMapChannel) {}

  void onGroup(std::span<const int32_t> voxels, int64_t) override {
    BLASWrapper* group = add(KUtils::CharString(name_.c_str()));
    for (const int32_t v : voxels) items.push_back({v, group, mainMap_});
  }
  void addVoxel(int32_t voxel) {
    const std::string name = name_ + " - voxel " + std::to_string(voxel);
    BLASWrapper* group = add(KUtils::CharString(first ? name.c_str() : name_.c_str()));
    items.push_back({voxel, group, mainMap_});
  }

  BLASWrapper* first = nullptr;
  std::vector<VoxelLoadItem> items;

 private:
  BLASWrapper* add(const KUtils::CharString& name) {
    BLASWrapper* group = structures_.createBLAS(name, first);
    if (updateMode_) group->setUpdateMode(updateMode_);
    if (!first) first = group;
    if (result_.blases) result_.blases->push_back(group);
    return group;
  }

  TLASWrapper& structures_;
  GeometryLoadResult& result_;
  const std::string& name_;
  int32_t updateMode_;
  int32_t mainMap_;
};

// The groups of the mesh voxels of the file's current frame, with the set
// names of its preview voxel, then one group per hair voxel (a structure
// holds triangles or strands, not both).
void makeGroups(KUtils::MeshFile& file, const char* path, ProxyGroups& groups, MeshSetMaps& maps) {
  const int32_t count = file.getNumVoxels();
  std::vector<VoxelInfo> info;
  const bool spatial = readVoxelInfoTable(info, path) && info.size() == static_cast<size_t>(std::max(count, 0));
  std::vector<int32_t> meshVoxels, hairVoxels;
  // The preview first: building it marks the voxels the file hides at
  // this frame (an Alembic object's visibility), which are left out.
  for (int32_t i = 0; i < count; ++i) {
    if (!(file.getVoxelFlags(i) & KUtils::kVoxelPreview)) continue;
    KUtils::MeshVoxel* preview = file.getVoxel(i, nullptr);
    buildMeshSetMaps(maps, preview);
    if (preview) file.releaseVoxel(preview, nullptr);
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t flags = file.getVoxelFlags(i);
    if ((flags & KUtils::kVoxelPreview) || (flags & KUtils::kVoxelHidden)) continue;
    if (flags & KUtils::kVoxelHair) hairVoxels.push_back(i);
    if (flags & KUtils::kVoxelMesh) {
      if (!spatial) {
        groups.addVoxel(i);
        continue;
      }
      const KUtils::MeshBox box = file.getVoxelBBox(i);
      VoxelInfo& entry = info[static_cast<size_t>(i)];
      entry.minX = box[0], entry.minY = box[1], entry.minZ = box[2];
      entry.maxX = box[3], entry.maxY = box[4], entry.maxZ = box[5];
      meshVoxels.push_back(i);
    }
  }
  if (!meshVoxels.empty()) {
    VoxelAxisLists lists = sortVoxelsByCentre(info, meshVoxels);
    groupVoxelsByBounds(info, lists, groups);
  }
  for (const int32_t i : hairVoxels) groups.addVoxel(i);
}

// Whether the file's current frame holds points, which no conversion into
// the scene draws.
bool holdsPoints(const KUtils::MeshFile& file) {
  for (int32_t i = 0; i < file.getNumVoxels(); ++i) {
    const uint32_t flags = file.getVoxelFlags(i);
    if (!(flags & (KUtils::kVoxelPreview | KUtils::kVoxelHidden)) && (flags & KUtils::kVoxelParticles)) return true;
  }
  return false;
}

// An animated mesh file counts into the scene's animation: its frames at
// the scene's rate, from the scene's time 0, so that a scene without output
// frames of its own plays the file's (a file opened on its own sets the
// scene's range to its own after the load).
void includeMeshFileFrames(const SceneLoadingParts& scene, int32_t frames) {
  if (frames <= 1 || !(scene.timeline.animation.frameRate > 0.0) || scene.records.liveLinkScene) return;
  const double end = (frames - 1) / scene.timeline.animation.frameRate;
  if (!scene.timeline.animated) {
    scene.timeline.animated = true;
    scene.timeline.animationStart = 0.0;
    scene.timeline.animationEnd = end;
    scene.timeline.currentTime = 0.0;
    return;
  }
  scene.timeline.animationStart = std::min(scene.timeline.animationStart, 0.0);
  scene.timeline.animationEnd = std::max(scene.timeline.animationEnd, end);
}

}  // namespace

BLASWrapper* SceneFileLoading::loadKLMesh(const char* path, const MeshFileAnimSettings& animation, GeometryLoadResult& result,
                               int32_t mainMapChannel, const KUtils::MeshFileReaderSettings& requested,
                               const KUtils::Transform* placement) {
  // The load and its workers open the archives through the scene's cache.
  KUtils::MeshFileReaderSettings reader = requested;
  reader.archiveCache = &alembicArchives;
  // An archive plays at the scene's frame rate, as every animated thing does.
  reader.frameRate = static_cast<float>(scene_.timeline.animation.frameRate);
  const std::string key(path ? path : "");
  if (failedMeshFiles.contains(key)) {
    fail(result, -102, "Skipping file that already failed: %s.", key.c_str());
    return nullptr;
  }
  std::shared_ptr<LoadedAsset> asset;
  if (const auto found = scene_.records.loadedAssets.find(key); found != scene_.records.loadedAssets.end())
    asset = found->second;
  if (asset) {
    const std::string text = frameText(proxyFrame(animation, asset.get(), asset->frameCount, result.animated));
    const auto built = asset->geometryCache.find(cacheKey(text, asset->alembic, reader));
    if (built != asset->geometryCache.end()) {
      ++asset->useCount;
      if (built->second.blas) return built->second.blas;
    }
  }
  const bool fresh = !asset;
  std::unique_ptr<KUtils::MeshFile> file = KUtils::newDefaultMeshFile(key.c_str());
  if (!file) {
    fail(result, -100, "newDefaultMeshFile failed for %s", key.c_str());
    if (fresh) failedMeshFiles.insert(key);
    return nullptr;
  }
  KUtils::applyReaderSettings(*file, reader);
  if (KUtils::ErrorCode inner = file->init(key.c_str())) {
    // The reader's own message stays in the chain: it says what is wrong
    // with the file (an archive layout this build does not read, say).
    if (result.error)
      KUtils::ErrorCode::wrap(*result.error, inner, kOrigin, -101, "Failed to read proxy file %s", key.c_str());
    if (fresh) failedMeshFiles.insert(key);
    return nullptr;
  }
  if (fresh) {
    asset = std::make_shared<LoadedAsset>(scene_.hubData, nullptr);
    asset->path = KUtils::CharString(key.c_str());
    asset->pathResolver->attachScene("", nullptr);
    asset->assetId = scene_.records.nextAssetId++;
    asset->sceneIndex = scene_.sceneIndex;
    asset->ownsPlugins = false;
    asset->alembic = file->getMeshFileKind() == 2;
    asset->frameCount = file->getNumFrames();
    scene_.records.loadedAssets.emplace(key, asset);
    scene_.records.loadedAssetsById.emplace(asset->assetId, asset);
  }
  ++asset->useCount;
  const float frame = proxyFrame(animation, asset.get(), asset->frameCount, result.animated);
  if (fresh) includeMeshFileFrames(scene_, asset->frameCount);
  const std::string text = frameText(frame);
  file->setCurrentFrame(frame);

  if (!scene_.roles.loadStructures) return nullptr;
  MeshSetMaps maps;
  // The structures are named by the file and frame they draw, which the
  // messages of a structure that cannot be built give.
  const std::string structureName = key + " at frame " + text;
  ProxyGroups groups(*scene_.roles.loadStructures, result, structureName, animation.morphMode, mainMapChannel);
  makeGroups(*file, key.c_str(), groups, maps);
  const bool points = holdsPoints(*file);
  file.reset();
  if (result.error) *result.error = {};
  if (!groups.first) {
    logInfo("No triangles in '%s'", key.c_str());
    // Said why, where the file holds what no conversion draws.
    if (points && result.error)
      *result.error = KUtils::ErrorCode(kOrigin, -103, "'%s' holds only points, which this build does not draw",
                                        key.c_str());
    return nullptr;
  }
  if (points) logWarning("'%s' holds points, which this build does not draw: they are left out", key.c_str());

  VoxelLoadJob job;
  job.maps = &maps;
  job.threadCount = KUtils::getNumProcessors(false);
  job.path = key;
  job.items = &groups.items;
  job.frame = frame;
  job.reader = &reader;
  const std::optional<KUtils::SubdivisionParams> subdivision = meshSubdivision(asset->alembic, reader);
  job.refinement.subdivision = subdivision ? &*subdivision : nullptr;
  const CameraLevelView view(*scene_.renderCam, scene_.frame.outputWidth, placement);
  job.refinement.view = &view;
  job.refinement.lodFactor = reader.pixelScale;
  if (refinement) job.refinement.budget = &*refinement;
  const VoxelLoadCounters counts = loadVoxels(job, scene_.hubData.threadManager);
  // Voxels that all failed (each logged as it failed) leave nothing to
  // draw: the file is reported as not read, not drawn as an empty mesh.
  if (counts.failed > 0 && counts.voxels == 0) {
    if (result.error)
      *result.error = KUtils::ErrorCode(kOrigin, -103, "Failed to load the voxels of %s: %s", key.c_str(),
                                        counts.firstFailure.c_str());
    if (fresh) failedMeshFiles.insert(key);
    return nullptr;
  }
  scene_.records.geometryStats.voxels += counts.voxels;
  scene_.records.meshCounts.uniqueVertices += counts.vertices;
  scene_.records.meshCounts.uniqueFaces += counts.faces;

  SceneStatistics local;
  local.voxels = counts.voxels;
  local.uniqueVertices = counts.vertices;
  local.uniqueFaces = counts.faces;
  local.voxelFetchTime = counts.fetchTime;
  local.voxelGeometryTime = counts.geometryTime;
  local.voxelReleaseTime = counts.releaseTime;
  scene_.sceneConversion.formatStatistics(local);
  logInfo("Loaded '%s' | %s", key.c_str(), local.text);

  asset->geometryCache[cacheKey(text, asset->alembic, reader)] = GeometryCacheEntry{groups.first, result.animated};
  groups.first->setSourceName(asset->path);
  return groups.first;
}

double SceneFileLoading::meshFileSampledRate(const char* path) {
  std::unique_ptr<KUtils::MeshFile> file = KUtils::newDefaultMeshFile(path);
  if (!file) return 0.0;
  // Opened through the scene's cache, the archive is read once for this and
  // the load that follows.
  KUtils::MeshFileReaderSettings reader;
  reader.archiveCache = &alembicArchives;
  KUtils::applyReaderSettings(*file, reader);
  if (file->init(path)) return 0.0;
  const double rate = KUtils::sampledFrameRateOf(*file);
  return std::isfinite(rate) && rate > 0.0 && rate <= 1e6 ? rate : 0.0;
}

KUtils::CharString SceneMeshFileImport::resolvePath(const char* file) {
  // An unresolved path comes back as the scene names it, for the message.
  return resolver_.resolve(file ? file : "", nullptr);
}

BLASWrapper* SceneMeshFileImport::loadKLMesh(const char* path, const MeshFileAnimSettings& animation,
                                             GeometryLoadResult& result, bool, const DisplacementSettings&,
                                             const KUtils::MeshFileReaderSettings& reader,
                                             const KUtils::Transform* placement) {
  return scene_.fileLoading.loadKLMesh(path, animation, result, mainMapChannel_, reader, placement);
}

}  // namespace kldx
