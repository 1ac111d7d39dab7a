#pragma once
// How the scene hands its environment, animation and query areas what they
// reach of the scene itself: the adapters below serve their roles with the
// scene's own state and methods. Scene owns one of each.
#include "kldx/scene/queries/scene_health.h"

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

}  // namespace kldx
