/*
 * Hands the scene to its frame machinery and per-frame update as bundles of parts, in which the
 * scene itself fills several roles at once. The two adapters ask the scene anew on each call and
 * hold no state of their own. Changes of the animation time and the light options are left as
 * flags on the scene.
 */
#include "kldx/scene/scene_frame_wiring.h"

#include <cstring>

#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/scene.h"

namespace kldx {

bool SceneStateHealth::usable() const { return scene_.sceneState == Scene::kUsable; }

void SceneStateHealth::markBroken() { scene_.sceneState = Scene::kBroken; }

ComPtr<ID3D12Resource> OwnLightPowerMaps::powerMap(int32_t device) const {
  const SceneLightSet* own = scene_.ownLights();
  return own ? own->list().device(device).powerMap : nullptr;
}

SceneFrameParts sceneFrameParts(Scene& scene, SceneHubData& hub) {
  return {.hub = hub,
          .devices = scene,
          .frameState = scene,
          .timeline = scene,
          .settings = scene,
          .roles = scene,
          .health = scene.sceneHealth,
          .renderCamera = scene.renderCam,
          .topLevel = scene.mainTLAS,
          .lights = scene.lights,
          .movingInstances = scene.movingInstances};
}

SceneFrameUpdateParts sceneFrameUpdateParts(Scene& scene) {
  return {.sceneIndex = scene.sceneIndex,
          .changes = scene,
          .loads = scene,
          .tree = scene.tree,
          .graph = scene.nodeGraph,
          .mtlxUnwrap = scene.mtlxUnwrap,
          .constants = scene.constants,
          .descriptors = scene.descriptors,
          .batches = scene.batches,
          .decals = scene.decals,
          .listedObjects = scene.listedObjects,
          .environment = scene.environment,
          .timedContent = scene.timedContent};
}

// The scene's own settings of a frame: the animation time, the light
// options, the frame history and the splitting of the path-tracing
// dispatch.

uint32_t Scene::setAnimationTime(double time, uint32_t mask) {
  // Animation is evaluated before the camera is looked at, so a camera it changes is synced in the
  // same call. The flag is only raised here, never cleared.
  if (animation.evaluate(time, mask, &animationTargets)) animatedValuesChanged = true;
  if (CameraEx* active = activeCamera(); active && active->changed) {
    active->syncFovAndFocalLength();
    syncRenderCamera();
    active->changed = false;
  }
  currentTime = time;
  // With a mask of exactly 1 only the evaluation, the camera and currentTime follow; animationTime
  // and animationFrame keep their values and no shading bits are reported.
  if (mask == 1) return 0;
  const auto single = static_cast<float>(time);
  // Compared in single precision: going from 1.0 to 1.00000001 rounds to the same float and counts
  // as no change.
  if (single == animationTime) return 0;
  animationTime = single;
  animationFrame = static_cast<float>(time * animation.frameRate);
  const uint32_t bits = hubData.shadingGraphManager->animationBits();
  if (bits & 4u) animatedShading = true;
  return bits;
}

bool Scene::setLightOptions(const LightOptions& options) {
  if (options == lightOptions) return false;
  lightOptions = options;
  lightsChanged = true;
  return true;
}

void Scene::resetFrameHistory() {
  std::memset(&perFrame.previousCamera, 0, sizeof(perFrame.previousCamera));
  // The vegetation sways from its rest pose again.
  wind.setWindTime(0.0f);
}

void Scene::setDispatchSplitting(bool on, uint8_t kind) {
  // Only switching on is refused, by the first device's vendor; the current setting then stays.
  if (on && !devices.empty() && devices[0]->vendorId == kIntelVendorId) {
    logWarning("Ignoring dispatch splitting option. Does not work on Intel devices.");
    return;
  }
  // The stored value is the kind plus one, so that 0 can mean off: kind 0 is held as 1, kind 2 as
  // 3. Changing the kind while already on is not logged.
  if (on && dispatchSplitting != 0) {
    dispatchSplitting = kind + 1;
    return;
  }
  if (!on && dispatchSplitting == 0) return;
  logDev("Dispatch splitting %s.", on ? "enabled" : "disabled");
  dispatchSplitting = on ? kind + 1 : 0;
}

void Scene::setDispatchSplitting(uint8_t testRun) {
  testRunKind = testRun;
  setDispatchSplitting(false, 0);
}

}  // namespace kldx
