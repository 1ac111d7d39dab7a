#pragma once
// How the scene hands its environment, animation and query areas what they
// reach of the scene itself: the adapters below serve their roles with the
// scene's own state and methods. Scene owns one of each.
#include "kldx/scene/animation/timed_content_roles.h"
#include "kldx/scene/environment/cloud_resources.h"
#include "kldx/scene/environment/structure_refit.h"
#include "kldx/scene/frame/scene_health.h"

namespace kldx {

class Scene;

// The scene's state: usable until a step breaks it.
class SceneStateHealth final : public SceneHealth {
 public:
  explicit SceneStateHealth(Scene& scene) : scene_(scene) {}
  bool usable() const override;
  void markBroken() override;

 private:
  Scene& scene_;
};

// The frame update's refit of structures that moved in place.
class SceneFrameRefit final : public StructureRefit {
 public:
  explicit SceneFrameRefit(Scene& scene) : scene_(scene) {}
  void refitBLASes(const std::vector<BLASWrapper*>& geometries) override;

 private:
  Scene& scene_;
};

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
