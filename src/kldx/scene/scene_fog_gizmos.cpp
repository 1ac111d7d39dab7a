// The environment fog's gizmos: the meshes of its "EnvFogMeshGizmo"
// plug-ins in world space, which limit the fog to their insides.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kldx/convert/anim_param_registry.h"
#include "kldx/convert/displaced_mesh.h"
#include "kldx/kldx_anim_sequence.h"
#include "kldx/convert/plugin_queries.h"
#include "kldx/objects/transform_entry.h"
#include "kldx/command_wrapper.h"
#include "kldx/param_readers.h"
#include "kldx/render_device.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_live_link_records.h"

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

// The static mesh under a gizmo's geometry; null for any other.
const RendererPlugin* gizmoMesh(const RendererPlugin& gizmo) {
  const std::vector<const RendererPlugin*> chain = gizmoGeometryChain(gizmo);
  return !chain.empty() && isPluginType(chain.back(), "GeomStaticMesh") ? chain.back() : nullptr;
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
// load's `base`; none (with a warning) when its geometry holds no static
// mesh.
void appendGizmoTriangles(const RendererPlugin& gizmo, const KUtils::Transform& base, UINT index, double time,
                          std::vector<gpu::shaders::FogGizmoTriangle>& out) {
  const RendererPlugin* mesh = gizmoMesh(gizmo);
  if (!mesh) {
    logWarning("Environment fog gizmo %s has no static mesh; it holds no fog !", pluginName(&gizmo));
    return;
  }
  const KUtils::Transform transform =
      compose(base, readTransformParam(&gizmo, findParamIndex(&gizmo, "transform"), nullptr, 0, time));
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

std::optional<std::vector<gpu::shaders::FogGizmoTriangle>> readFogGizmoTriangles(const RendererPlugin& fog,
                                                                            const KUtils::Transform& base,
                                                                            double time) {
  const std::vector<const RendererPlugin*> gizmos = meshGizmosOf(fog);
  if (gizmos.empty()) return std::nullopt;
  std::vector<gpu::shaders::FogGizmoTriangle> triangles;
  UINT index = 0;
  for (const RendererPlugin* gizmo : gizmos) appendGizmoTriangles(*gizmo, base, index++, time, triangles);
  return triangles;
}

bool fogGizmosAreKeyed(const RendererPlugin& fog) {
  for (const RendererPlugin* gizmo : meshGizmosOf(fog)) {
    if (isParamAnimated(paramNamed(gizmo, "transform"))) return true;
    const RendererPlugin* mesh = gizmoMesh(*gizmo);
    if (mesh && isParamAnimated(paramNamed(mesh, "vertices"))) return true;
  }
  return false;
}

void recordFogGizmoDependencies(const RendererPlugin& fog, PendingLiveLinkRecords& records) {
  for (const RendererPlugin* gizmo : meshGizmosOf(fog)) {
    for (const RendererPlugin* geometry : gizmoGeometryChain(*gizmo))
      records.recordDependency(gizmo->instanceId(), geometry->instanceId());
  }
}

void Scene::setFogGizmoTriangles(std::vector<gpu::shaders::FogGizmoTriangle> triangles) {
  if (triangles.empty() && fogGizmoTriangles_.empty()) return;
  fogGizmoTriangles_ = std::move(triangles);
  fogGizmosChanged_ = true;
}

void Scene::followFogGizmoTime(double seconds) {
  const FogGizmoSource& source = fogGizmoSource_;
  const auto asset = loadedAssetsById.find(source.assetId);
  // The plug-ins live in their file's parsed scene: none, nothing to read.
  if (!source.fog || asset == loadedAssetsById.end() || !asset->second || !asset->second->rendererScene) return;
  const double rate = fixedTimeBase ? framesPerUnit : asset->second->framesPerSecond;
  auto triangles = readFogGizmoTriangles(*source.fog, source.base, remappedFrame(source.timeRemap, rate, seconds));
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

void Scene::updateFogGizmoBuffer() {
  for (size_t i = 0; i < devices.size() && i < deviceData.size(); ++i) {
    // Gizmos that move with the time are uploaded again while frames that
    // read the last buffer may still run: it is kept until they end.
    if (deviceData[i].fogGizmos.buffer) devices[i]->directWrapper->holdBuffer(deviceData[i].fogGizmos.buffer, 0);
    devices[i]->uploadBuffer(deviceData[i].fogGizmos, fogGizmoTriangles_.data(),
                             static_cast<int32_t>(fogGizmoTriangles_.size()),
                             sizeof(gpu::shaders::FogGizmoTriangle), {}, "Fog Gizmo Data");
  }
  fogGizmosChanged_ = false;
}

}  // namespace kldx
