#pragma once
// The live link's changes reaching the scene: once per frame before the
// frame update, what the host changed is applied under the distributed
// renderer's lock. Scene owns one (`Scene::liveLinkUpdate`).

#include <cstdint>

namespace kldx {

class LiveLinkChangeSource;
class Scene;

class SceneLiveLinkUpdate {
 public:
  explicit SceneLiveLinkUpdate(Scene& scene) : scene_(scene) {}
  SceneLiveLinkUpdate(const SceneLiveLinkUpdate&) = delete;
  SceneLiveLinkUpdate& operator=(const SceneLiveLinkUpdate&) = delete;

  // Bit 0 of the result: the camera changed (also set in `cameraChanged`);
  // bit 1: anything else; 0 when nothing was applied. `hostFrame` receives
  // the host's current frame (scene_live_link_changes.cpp).
  static constexpr uint32_t kLiveLinkCameraChanged = 1;
  static constexpr uint32_t kLiveLinkSceneChanged = 2;
  uint32_t applyLiveLinkChanges(int32_t& hostFrame, uint8_t& cameraChanged);
  // Null: no live link changes reach the scene.
  LiveLinkChangeSource* liveLinkChangeSource = nullptr;

 private:
  Scene& scene_;
};

}  // namespace kldx
