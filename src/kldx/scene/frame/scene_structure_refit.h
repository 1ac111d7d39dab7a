#pragma once
// Refits of bottom-level structures whose vertices moved in place (the
// swaying vegetation, live-link vertex updates). Scene owns one
// (`Scene::structureRefit`).
#include <vector>

#include "kldx/scene/frame/scene_frame_parts.h"

namespace kldx {

class BLASWrapper;

class SceneStructureRefit {
 public:
  explicit SceneStructureRefit(const SceneFrameParts& parts) : parts_(parts) {}
  SceneStructureRefit(const SceneStructureRefit&) = delete;
  SceneStructureRefit& operator=(const SceneStructureRefit&) = delete;

  // Refits the structures on every device (rebuilds them in offline
  // animation rendering) and asks the top level for a refit; the builds'
  // temporary buffers are held until the devices' work is done.
  void refitBLASes(const std::vector<BLASWrapper*>& geometries);

 private:
  SceneFrameParts parts_;
};

}  // namespace kldx
