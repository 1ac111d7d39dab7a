#pragma once
// The per-device preparation after a light list update: the mesh-light
// triangles in world space and the light power map with its mips, which
// every device reduces with its own mip generator. Scene owns one
// (`Scene::lightPreparation`).

#include <cstdint>
#include <memory>
#include <vector>

#include "kldx/scene/frame/scene_frame_parts.h"

namespace kldx {

class GenerateMipsPassInstance;

class SceneLightPreparation {
 public:
  explicit SceneLightPreparation(const SceneFrameParts& parts);
  ~SceneLightPreparation();
  SceneLightPreparation(const SceneLightPreparation&) = delete;
  SceneLightPreparation& operator=(const SceneLightPreparation&) = delete;

  // A device's share of the work after a light list update, once per
  // device and update: the mesh-light triangles in world space; with
  // `buildPowerMap` also the light power map and its mips, which stay due
  // until a call asks for them.
  void prepareGPULights(int32_t device, bool buildPowerMap);

  // One per device, by device index.
  std::vector<std::unique_ptr<GenerateMipsPassInstance>> mipGenerators;

 private:
  SceneFrameParts parts_;
};

}  // namespace kldx
