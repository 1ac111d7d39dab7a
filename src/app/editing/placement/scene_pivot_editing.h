#pragma once
// The pivot moves' scene over the render core's GPU scene: bounds through
// the objects' instances, the transform tree's pivot and transform steps
// and the manipulator; the move snapshots and the transform readout are the
// application's, reached through its hooks.

#include <functional>

#include "app/editing/placement/pivot_placement.h"

namespace kldx {
class Scene;
}

class ScenePivotEditing final : public PivotEditingScene {
 public:
  // An empty hook does nothing.
  struct ApplicationHooks {
    std::function<void(int32_t id)> storeMoveSnapshot;
    std::function<void()> storeSelectionSnapshot;
    std::function<void()> refreshTransformReadout;
  };

  ScenePivotEditing(kldx::Scene& scene, ApplicationHooks hooks);

  // TransformTreeEditing: the selection is the tree's picks.
  void applyTransformation(const KUtils::Transform& delta, bool localSpace) override;
  void addPivotTranslation(int32_t id, const KUtils::Vector& delta, bool localSpace) override;
  void updateManipulator() override;
  void storeMoveSnapshot(int32_t id) override;
  void storeSelectionSnapshot() override;

  bool leftHanded() const override;
  PivotBox objectBounds(int32_t id, bool worldSpace) const override;
  void refreshTransformReadout() override;

 private:
  kldx::Scene& scene;
  ApplicationHooks hooks;
};
