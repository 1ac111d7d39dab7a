#pragma once
// Where an animated light transform goes: the scene's animation sequences
// write each new transform into the light, which then tells the light list,
// its sun and sky and its tree node.

#include "kldx/params/kldx_anim_sequence.h"
#include "kutils/maths/vector.h"

namespace kldx {

class LightEx;

class AnimDstLightTransform final : public AnimDestination<KUtils::Transform> {
 public:
  // The light outlives the destination: releasing a light releases its
  // sequences first.
  explicit AnimDstLightTransform(LightEx& light) : light_(light) {}

  void set(const KUtils::Transform& transform, void* context) override;

 private:
  LightEx& light_;
};

}  // namespace kldx
