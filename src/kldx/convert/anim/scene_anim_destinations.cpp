/*
 * Carries the current value of an animation into the scene: to the instances of the top-level
 * structure, to the transform tree or to a camera. The context of each set() call must be a
 * SceneAnimDstData, since it is cast unchecked. An instance of -1 means there is none to update.
 */
#include "scene_anim_destinations.h"

#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/object_ids.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"

namespace kldx {

void SceneAnimDstData::setNodeTransformForAnim(MovableUID id, const KUtils::Transform& transform) const {
  if (id < 0) return;
  // One set for every call of the process, made on first use.
  static ObjectIdTable single = [] {
    ObjectIdTable ids;
    ids.append(-1);
    return ids;
  }();
  single[0] = id;
  ObjectScene& s = scene;
  s.transformTree().replaceTransformation(
      &single, transform,
      [&s](MovableUID moved, const KUtils::Transform&) { s.onMovableObjectChanged(moved, ChangeBits::kTransform); },
      ChildPropagation::SkipOwnAnimation, TransformType::World);
}

void AnimDstBLASInstanceVisible::set(const int32_t& value, void* context) {
  if (instance_ == -1) return;
  const auto& data = *static_cast<const SceneAnimDstData*>(context);
  TLASWrapper* structures = data.topLevel;
  if (!structures) return;
  const TLASInstance* record = structures->getInstance(instance_);
  bool changed = false;
  // An instance with the fixed bit keeps its mask, yet is still marked dirty below.
  if (record && (record->mask & kMaskFixedBit) == 0) {
    const auto rays = static_cast<uint8_t>(kDefaultMask);
    // With `shownRays_` 0x3e, a value of 1 leaves the lowest bit off.
    const uint8_t shown = value != 0 ? static_cast<uint8_t>(shownRays_ & rays) : uint8_t{0};
    changed = (record->mask & rays) != shown;
    if (changed) {
      // Setting bits cannot remove old ones, so the default rays are cleared first.
      structures->changeInstanceMask(instance_, rays, TopLevelInstances::kClearBits);
      structures->changeInstanceMask(instance_, shown, TopLevelInstances::kSetBits);
    }
  }
  structures->markInstanceDirty(instance_, changed ? InstanceDirty::Mask : 0);
}

void AnimDstBLASInstanceTransform::set(const KUtils::Transform& transform, void* context) {
  const auto& data = *static_cast<const SceneAnimDstData*>(context);
  if (instance_ != -1 && data.topLevel) data.topLevel->setInstanceTransform(instance_, transform);
  // The node moves even where no instance is updated.
  data.setNodeTransformForAnim(node_, transform);
}

void AnimDstRenderViewTransform::set(const KUtils::Transform& transform, void* context) {
  auto& data = *static_cast<SceneAnimDstData*>(context);
  camera_.setTransform(transform, true);
  // Raised here and not lowered; moving another camera leaves it as it was.
  if (&camera_ == data.activeCamera) data.cameraAnimated = true;
}

}  // namespace kldx
