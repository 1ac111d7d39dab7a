#pragma once
// Where the scene's animation sequences deliver values that act on the scene
// itself: instance visibility, instance transforms and camera transforms.
// Every destination receives the record below as its context.
#include "kldx/params/kldx_anim_sequence.h"
#include "kldx/movable_uid.h"
#include "kutils/maths/vector.h"

namespace kldx {

class CameraEx;
class ObjectScene;
class TLASWrapper;

struct SceneAnimDstData {
  // The scene whose transform tree the transforms go to, told of the
  // objects they move.
  ObjectScene& scene;
  // Read at each delivery: the structure may be made after the destination.
  TLASWrapper* const& topLevel;
  // The camera the scene renders from; null when none is active.
  CameraEx* activeCamera = nullptr;
  // Animation moved the active camera since the scene last asked.
  bool cameraAnimated = false;

  // Writes an animated transform into the scene's transform tree; the
  // objects whose transforms the tree replaced are marked moved. Not for
  // two threads at once.
  void setNodeTransformForAnim(MovableUID id, const KUtils::Transform& transform) const;
};

// Any value but 0 shows the instance to the rays of `shownRays` (a node
// kept from camera rays stays so); 0 hides it from every ray.
class AnimDstBLASInstanceVisible final : public AnimDestination<int32_t> {
 public:
  explicit AnimDstBLASInstanceVisible(int32_t instance, uint8_t shownRays = 0x3f)
      : instance_(instance), shownRays_(shownRays) {}
  void set(const int32_t& value, void* context) override;

 private:
  int32_t instance_;
  uint8_t shownRays_;
};

class AnimDstBLASInstanceTransform final : public AnimDestination<KUtils::Transform> {
 public:
  AnimDstBLASInstanceTransform(MovableUID node, int32_t instance) : node_(node), instance_(instance) {}
  void set(const KUtils::Transform& transform, void* context) override;

 private:
  MovableUID node_;
  int32_t instance_;
};

// The camera outlives the destination.
class AnimDstRenderViewTransform final : public AnimDestination<KUtils::Transform> {
 public:
  explicit AnimDstRenderViewTransform(CameraEx& camera) : camera_(camera) {}
  void set(const KUtils::Transform& transform, void* context) override;

 private:
  CameraEx& camera_;
};

}  // namespace kldx
