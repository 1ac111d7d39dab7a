// The environment fog's gizmos: the meshes of its "EnvFogMeshGizmo"
// plug-ins in world space, which limit the fog to their insides.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <optional>
#include <vector>

#include "alembic/alembic_reader_params.h"
#include "gpu/path/path_tracer.h"
#include "kldx/params/anim_param_registry.h"
#include "kldx/convert/geometry/displaced_mesh.h"
#include "kldx/convert/geometry/geometry_entry.h"
#include "kldx/params/kldx_anim_sequence.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/params/param_readers.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/environment/fog_gizmo_reading.h"
#include "kldx/scene/environment/scene_environment.h"
#include "kldx/scene/records/load_records.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_load_records.h"
#include "kldx/scene/records/scene_timeline.h"
#include "kldx/scene/loading/scene_live_link_records.h"
#include "kutils/files/path_text.h"
#include "meshfiles/mesh_info.h"
#include "meshfiles/mesh_interface.h"

namespace kldx {

namespace {

gpu::shaders::float3 worldPoint(const KUtils::Transform& t, const KUtils::Vector& p) {
  const KUtils::Vector w = t.m * p + t.offset;
  return {w.x, w.y, w.z};
}

// The plug-ins from a gizmo's geometry down through the meshes its wrappers
// (smoothed, displaced or instancing meshes) hold, as the scene's geometry
// conversion unwraps them; the last is the one that is not a wrapper.
std::vector<const RendererPlugin*> gizmoGeometryChain(const RendererPlugin& gizmo) {
  std::vector<const RendererPlugin*> chain;
  const RendererPlugin* geometry = readPluginParam(&gizmo, "geometry", 0, nullptr, nullptr);
  // The bound stops a wrapper that wraps itself.
  for (int depth = 0; geometry && depth < 64; ++depth) {
    chain.push_back(geometry);
    geometry = isMeshWrapperPlugin(geometry) ? wrappedMeshPlugin(geometry) : nullptr;
  }
  return chain;
}

// The static mesh or mesh file under a gizmo's geometry; null for any
// other.
const RendererPlugin* gizmoMesh(const RendererPlugin& gizmo) {
  const std::vector<const RendererPlugin*> chain = gizmoGeometryChain(gizmo);
  if (chain.empty()) return nullptr;
  const RendererPlugin* mesh = chain.back();
  return isPluginType(mesh, "GeomStaticMesh") || isPluginType(mesh, "GeomMeshFile") ? mesh : nullptr;
}

// A gizmo's mesh file opened at the frame its animation settings give the
// scene's frame of `when`; `animated` tells whether that frame follows the
// time. Null (with a warning) when the file cannot be read.
std::unique_ptr<KUtils::MeshFile> openGizmoMeshFile(const RendererPlugin& meshFile, const FogGizmoTime& when,
                                                    bool& animated) {
  const double time = when.time;
  const FogGizmoPaths& resolve = when.resolve;
  MeshFileAnimSettings animation = readMeshFileAnimSettings(&meshFile, time);
  animation.time = when.meshFrame;
  const char* file = readStringParam(&meshFile, findParamIndex(&meshFile, "file"), 0, time);
  const KUtils::CharString framed = KUtils::substituteFrameNumber(file ? file : "", meshFileFrame(animation, animated));
  const char* named = framed.ptr() ? framed.ptr() : "";
  // A file sequence follows the time.
  if (std::string_view(named) != (file ? file : "")) animated = true;
  const KUtils::CharString path = resolve ? resolve(named) : framed;
  const char* opened = path.ptr() ? path.ptr() : "";
  std::unique_ptr<KUtils::MeshFile> mesh = KUtils::newDefaultMeshFile(opened);
  // The reader reads the file as the plug-in asks a node's reader to, at
  // the scene's frame rate.
  if (mesh) {
    KUtils::MeshFileReaderSettings reader = readMeshFileReaderSettings(&meshFile, time);
    reader.frameRate = static_cast<float>(when.frameRate);
    KUtils::applyReaderSettings(*mesh, reader);
  }
  if (!mesh || mesh->init(opened)) {
    logWarning("Environment fog gizmo mesh file %s cannot be read !", opened);
    return nullptr;
  }
  mesh->setCurrentFrame(meshFileFrameOf(animation, mesh->getNumFrames(), 0.0f, animated));
  return mesh;
}

// The triangles of the shown mesh voxels of `file`'s current frame, placed
// by `transform`.
void appendMeshFileTriangles(KUtils::MeshFile& file, const KUtils::Transform& transform, UINT index,
                             std::vector<gpu::shaders::FogGizmoTriangle>& out) {
  for (int32_t v = 0; v < file.getNumVoxels(); ++v) {
    const uint32_t flags = file.getVoxelFlags(v);
    if (!(flags & KUtils::kVoxelMesh) || (flags & (KUtils::kVoxelHidden | KUtils::kVoxelPreview))) continue;
    KUtils::MeshVoxel* voxel = file.getVoxel(v, nullptr);
    if (!voxel) continue;
    KUtils::MeshVoxelMeshInfo info;
    KUtils::fillMeshInfoFromVoxel(info, *voxel);
    const KUtils::MeshVector3* vertices = info.getVertices();
    const int32_t* faces = info.getFaces();
    const int32_t count = info.getNumVertices();
    const auto point = [&](int32_t k) {
      return worldPoint(transform, KUtils::Vector{vertices[k].x, vertices[k].y, vertices[k].z});
    };
    for (int32_t f = 0; vertices && faces && f < info.getNumFaces(); ++f) {
      const int32_t a = faces[3 * f], b = faces[3 * f + 1], c = faces[3 * f + 2];
      if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
      out.push_back({point(a), point(b), point(c), index});
    }
    file.releaseVoxel(voxel, nullptr);
  }
}

// The fog's "EnvFogMeshGizmo" plug-ins; a warning for each other one listed.
std::vector<const RendererPlugin*> meshGizmosOf(const RendererPlugin& fog) {
  PluginPtrTable gizmos;
  readPluginListParam(gizmos, paramNamed(&fog, "gizmos"), nullptr);
  std::vector<const RendererPlugin*> out;
  for (const RendererPlugin* gizmo : gizmos) {
    if (!gizmo) continue;
    if (!isPluginType(gizmo, "EnvFogMeshGizmo")) {
      logWarning("Ignoring unsupported fog gizmo : %s (type %s) !", pluginName(gizmo),
                 KUtils::getPluginTypeName(gizmo));
      continue;
    }
    out.push_back(gizmo);
  }
  return out;
}

// The triangles of one gizmo's mesh, placed by its transform after the
// load's `base` (a mesh file's after its own axis and scale, as a node
// places it); none (with a warning) when its geometry holds no mesh.
void appendGizmoTriangles(const RendererPlugin& gizmo, const KUtils::Transform& base, UINT index,
                          const FogGizmoTime& when, std::vector<gpu::shaders::FogGizmoTriangle>& out) {
  const double time = when.time;
  const RendererPlugin* mesh = gizmoMesh(gizmo);
  if (!mesh) {
    logWarning("Environment fog gizmo %s has no mesh; it holds no fog !", pluginName(&gizmo));
    return;
  }
  const KUtils::Transform transform =
      compose(base, readTransformParam(&gizmo, findParamIndex(&gizmo, "transform"), nullptr, 0, time));
  if (isPluginType(mesh, "GeomMeshFile")) {
    bool animated = false;
    if (const std::unique_ptr<KUtils::MeshFile> file = openGizmoMeshFile(*mesh, when, animated)) {
      const AxisConversion axis{readIntNamed(mesh, "flip_axis", time), readFloatNamed(mesh, "scale", time)};
      appendMeshFileTriangles(*file, compose(transform, makeUpAxisMatrix(axis)), index, out);
    }
    return;
  }
  const KUtils::SharedArray<KUtils::Vector> vertices = readVectorList(paramNamed(mesh, "vertices"), time);
  const KUtils::SharedArray<int> faces = readIntList(paramNamed(mesh, "faces"), time);
  const int count = vertices.count();
  const auto valid = [&](int v) { return v >= 0 && v < count; };
  for (int f = 0; f + 2 < faces.count(); f += 3) {
    const int a = faces[f], b = faces[f + 1], c = faces[f + 2];
    if (!valid(a) || !valid(b) || !valid(c)) continue;
    out.push_back({worldPoint(transform, vertices[a]), worldPoint(transform, vertices[b]),
                   worldPoint(transform, vertices[c]), index});
  }
}

}  // namespace

FogGizmoPaths fogGizmoPathsOf(const LoadedAsset& asset) {
  const AdvancedPathResolver* resolver = asset.pathResolver;
  if (!resolver) return {};
  return [resolver](const char* file) { return resolver->resolve(file ? file : "", nullptr); };
}

std::optional<std::vector<gpu::shaders::FogGizmoTriangle>> readFogGizmoTriangles(const RendererPlugin& fog,
                                                                            const KUtils::Transform& base,
                                                                            const FogGizmoTime& when) {
  const std::vector<const RendererPlugin*> gizmos = meshGizmosOf(fog);
  if (gizmos.empty()) return std::nullopt;
  std::vector<gpu::shaders::FogGizmoTriangle> triangles;
  UINT index = 0;
  for (const RendererPlugin* gizmo : gizmos) appendGizmoTriangles(*gizmo, base, index++, when, triangles);
  return triangles;
}

std::vector<gpu::shaders::FogGizmoTriangle> readFogGizmoSettings(
    const RendererPlugin& fog, const std::function<std::optional<uint32_t>(const RendererPlugin&)>& lightObject) {
  std::vector<gpu::shaders::FogGizmoTriangle> settings;
  UINT index = 0;
  for (const RendererPlugin* gizmo : meshGizmosOf(fog)) {
    PluginPtrTable lights;
    readPluginListParam(lights, paramNamed(gizmo, "lights"), nullptr);
    for (const RendererPlugin* light : lights) {
      // A dome light is the scene's environment, which has no light record:
      // listing one names the environment's light.
      const std::optional<uint32_t> id = !light                          ? std::nullopt
                                         : isPluginType(light, "LightDome") ? gpu::shaders::kFogGizmoEnvironment
                                                                            : lightObject(*light);
      settings.push_back(gpu::shaders::fogGizmoLightRecord(index, id.value_or(gpu::shaders::kNoLightObject)));
    }
    const float fade = readFloatNamed(gizmo, "fade_out_radius");
    if (fade > 0) settings.push_back(gpu::shaders::fogGizmoFadeRecord(index, fade));
    ++index;
  }
  return settings;
}

bool fogGizmosAreKeyed(const RendererPlugin& fog, const FogGizmoTime& when) {
  for (const RendererPlugin* gizmo : meshGizmosOf(fog)) {
    if (isParamAnimated(paramNamed(gizmo, "transform"))) return true;
    const RendererPlugin* mesh = gizmoMesh(*gizmo);
    if (mesh && isParamAnimated(paramNamed(mesh, "vertices"))) return true;
    bool animated = false;
    if (mesh && isPluginType(mesh, "GeomMeshFile") && openGizmoMeshFile(*mesh, when, animated) && animated)
      return true;
  }
  return false;
}

void recordFogGizmoDependencies(const RendererPlugin& fog, PendingLiveLinkRecords& records) {
  for (const RendererPlugin* gizmo : meshGizmosOf(fog)) {
    for (const RendererPlugin* geometry : gizmoGeometryChain(*gizmo))
      records.recordDependency(gizmo->instanceId(), geometry->instanceId());
  }
}

void SceneEnvironment::setFogGizmoTriangles(std::vector<gpu::shaders::FogGizmoTriangle> triangles) {
  if (triangles.empty() && fogGizmoTriangles_.empty()) return;
  fogGizmoTriangles_ = std::move(triangles);
  fogGizmosChanged_ = true;
}

void SceneEnvironment::setFogGizmoSettings(std::vector<gpu::shaders::FogGizmoTriangle> settings) {
  if (settings.empty() && fogGizmoSettings_.empty()) return;
  fogGizmoSettings_ = std::move(settings);
  fogGizmosChanged_ = true;
}

void SceneEnvironment::followFogGizmoTime(double seconds) {
  const FogGizmoSource& source = fogGizmoSource_;
  const auto& assets = parts_.loads.loadedAssetsById;
  const auto asset = assets.find(source.assetId);
  // The plug-ins live in their file's parsed scene: none, nothing to read.
  if (!source.fog || asset == assets.end() || !asset->second || !asset->second->rendererScene) return;
  const double rate = parts_.timeline.fixedTimeBase ? parts_.timeline.framesPerUnit : asset->second->framesPerSecond;
  // Keys at the file's time; mesh files at the scene's frame, as animated
  // geometry reads them.
  const FogGizmoTime when{remappedFrame(source.timeRemap, rate, seconds),
                          geometryTime(remappedFrame(source.timeRemap, parts_.timeline.animation.frameRate, seconds)),
                          parts_.timeline.animation.frameRate, fogGizmoPathsOf(*asset->second)};
  auto triangles = readFogGizmoTriangles(*source.fog, source.base, when);
  // Gizmos that lose their triangles at this time keep the last ones: the
  // fog stays on as the load left it. Unmoved gizmos upload nothing.
  const auto same = [](const gpu::shaders::FogGizmoTriangle& a, const gpu::shaders::FogGizmoTriangle& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  };
  if (!triangles || triangles->empty() ||
      std::equal(triangles->begin(), triangles->end(), fogGizmoTriangles_.begin(), fogGizmoTriangles_.end(), same))
    return;
  setFogGizmoTriangles(std::move(*triangles));
}

void SceneEnvironment::updateFogGizmoBuffer() {
  // Settings without triangles hold no fog: the view stays empty.
  std::vector<gpu::shaders::FogGizmoTriangle> records = fogGizmoTriangles_;
  if (!records.empty()) records.insert(records.end(), fogGizmoSettings_.begin(), fogGizmoSettings_.end());
  for (size_t i = 0; i < parts_.devices.devices.size() && i < parts_.devices.deviceData.size(); ++i) {
    // Gizmos that move with the time are uploaded again while frames that
    // read the last buffer may still run: it is kept until they end.
    if (parts_.devices.deviceData[i].fogGizmos.buffer)
      parts_.devices.devices[i]->directWrapper->holdBuffer(parts_.devices.deviceData[i].fogGizmos.buffer, 0);
    parts_.devices.devices[i]->uploadBuffer(parts_.devices.deviceData[i].fogGizmos, records.data(),
                                    static_cast<int32_t>(records.size()), sizeof(gpu::shaders::FogGizmoTriangle), {},
                                    "Fog Gizmo Data");
  }
  fogGizmosChanged_ = false;
}

}  // namespace kldx
