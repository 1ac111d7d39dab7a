#pragma once
// How the scene hands its frame machinery and its per-frame update what they
// reach of the scene: the parts they are made with, and the adapters that
// serve their roles with the scene's own state and light set. Scene owns
// one of each adapter.
#include "kldx/scene/frame/light_power_maps.h"
#include "kldx/scene/frame/scene_frame_parts.h"
#include "kldx/scene/frame/scene_health.h"
#include "kldx/scene/update/scene_frame_update.h"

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

// The power maps of the scene's own light set; none while another serves
// the lights.
class OwnLightPowerMaps final : public LightPowerMaps {
 public:
  explicit OwnLightPowerMaps(const Scene& scene) : scene_(scene) {}
  ComPtr<ID3D12Resource> powerMap(int32_t device) const override;

 private:
  const Scene& scene_;
};

// The frame machinery's parts of `scene`, whose hub is `hub`: the scene's
// own reference to it is not bound yet while the first areas are made.
SceneFrameParts sceneFrameParts(Scene& scene, SceneHubData& hub);
SceneFrameUpdateParts sceneFrameUpdateParts(Scene& scene);

}  // namespace kldx
