#pragma once
// How the scene hands its environment, animation and query areas what they
// reach of the scene itself: the adapter below serves the timed content's
// roles with the scene's own areas and methods, which Scene owns; the
// scene's entry points that those areas now answer.
#include "kldx/scene/animation/timed_content_roles.h"
#include "kldx/scene/environment/cloud_resources.h"

namespace kldx {

class Scene;

// What the timed content reaches of the removal, the live link and the
// loading.
class SceneTimedContentRoles final : public GeometryRelease, public LiveHostFrame, public GeometryReading {
 public:
  explicit SceneTimedContentRoles(Scene& scene) : scene_(scene) {}
  void releaseGeometry(BLASWrapper* geometry) override;
  std::optional<double> liveHostFrame() const override;
  std::unique_ptr<SceneGeometryLoading> geometryReading(LoadContext& context) override;

 private:
  Scene& scene_;
};

// The sky's cloud textures into the scene's slots, made by its texture
// manager.
void loadCloudResources(Scene& scene, const CloudResourceBlock& resources);

}  // namespace kldx
