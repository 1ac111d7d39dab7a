/*
 * Passes each call on to the area of the scene that does the work, keeping no state beyond the
 * reference to the scene, which must therefore outlive the roles object.
 */
#include "kldx/scene/scene_timed_content_wiring.h"

#include "kldx/scene/loading/scene_geometry_loading.h"
#include "kldx/scene/scene.h"

namespace kldx {

void SceneTimedContentRoles::releaseGeometry(BLASWrapper* geometry) {
  scene_.removal.releaseGeometry(geometry, nullptr);
}

std::optional<double> SceneTimedContentRoles::liveHostFrame() const { return scene_.liveHostFrame(); }

std::unique_ptr<SceneGeometryLoading> SceneTimedContentRoles::geometryReading(LoadContext& context) {
  // Each call makes a new reader over the scene's shared loading parts, owned by the caller.
  return std::make_unique<SceneGeometryLoading>(scene_.loadingWiring.parts, context);
}

void loadCloudResources(Scene& scene, const CloudResourceBlock& resources) {
  // The texture manager as first argument selects the other overload, so this does not call
  // itself.
  loadCloudResources(scene.hubData.textureManager, scene.cloudTextures, resources);
}

// The surface read is the ray queries' (queries/scene_surface_read.cpp).
std::vector<SurfaceHitRecord> Scene::readSurfaceHits(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  return rayQueries.readSurfaceHits(x0, x1, y0, y1);
}

bool Scene::hitTriangle(const SurfaceHitRecord& hit, std::array<KUtils::Vector, 3>& corners) const {
  return rayQueries.hitTriangle(hit, corners);
}

}  // namespace kldx
