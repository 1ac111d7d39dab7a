#pragma once
// The GPU scene of the render core as replayed configuration changes see
// it: its object tree names and finds objects, takes transforms and pivots,
// and shows or hides objects. A clone takes its recorded transform as a
// world one, another object made in the program as its local one; a moved
// pivot moves the manipulator with it.

#include "app/config/scene_change_replay.h"
#include "app/scene/scene_tree_directory.h"
#include "kldx/config/config_object_refs.h"

namespace kldx {
class Scene;
class TirselCore;
}  // namespace kldx

class CoreSceneChanges final : public SceneChangeReplaying {
 public:
  CoreSceneChanges(kldx::TirselCore& core, kldx::Scene& scene) : core(core), scene(scene), directory(scene) {}

  const kldx::SceneObjectDirectory& objects() const override { return directory; }
  // Objects made in the program take the transform as their local one.
  void replaceTransform(int32_t id, const KUtils::Transform& transform) override;
  void setPivot(int32_t id, const KUtils::Vector& pivot) override;
  void setVisible(int32_t id, bool visible) override;
  void rebuildLightGroups() override;
  int32_t mainSceneId() const override;

 private:
  kldx::TirselCore& core;
  kldx::Scene& scene;
  const SceneTreeDirectory directory;
};
