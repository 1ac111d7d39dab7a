// The manipulator's mouse handling: hover, clicks and marquees, and drags
// of the move handles along an axis or in a plane with grid snapping (the
// free move is in gizmo_free_move.cpp).
#include <cmath>
#include <tuple>

#include "kldx/gizmos/gizmo_manager.h"

namespace kldx {

namespace {

constexpr int32_t kFreeMoveHandle = 7;
constexpr int32_t kViewRingHandle = 11;
constexpr int32_t kTrackballHandle = 12;
// Below this the mouse ray counts as parallel to the constraint plane.
constexpr float kParallelRay = 1e-6f;

const KUtils::Transform kDragIdentity{KUtils::Matrix::identity(), {}};

KUtils::Vector mouseRayNormalised(const KUtils::Vector& v) {
  const float l = KUtils::length(v);
  return l > 0.0f ? v * (1.0f / l) : v;
}

// Steps of `step` in `value`, halves rounded away from zero.
float moveSnapCount(float value, float step) { return std::round(value / step); }

}  // namespace

bool GizmoManager::handleMouseDrag(int32_t x, int32_t y, bool buttonDown, int32_t selectionMode,
                                   KUtils::Transform& result, bool& worldSpace, ObjectIdTable& removed,
                                   ObjectIdTable& added) {
  // An event that moves the selection, or changes the handle, the button,
  // the marquee or the objects under it, changed what the frame shows; a
  // hover that stays on one object does not.
  const auto view = [this] {
    return std::tuple{handle, pressed, display.dragging, marquee.x0, marquee.x1, marquee.y0, marquee.y1,
                      marqueeSet.count(), marqueeSet.active()};
  };
  const auto before = view();
  const bool moved = mouseEvent(x, y, buttonDown, selectionMode, result, worldSpace, removed, added);
  if (moved || view() != before) activityDirty = 1;
  return moved;
}

int32_t GizmoManager::dragState() const {
  if (pressed == 0) return 0;
  return display.dragging != 0 ? 1 : 2;
}

bool GizmoManager::mouseEvent(int32_t x, int32_t y, bool buttonDown, int32_t selectionMode,
                              KUtils::Transform& result, bool& worldSpace, ObjectIdTable& removed,
                              ObjectIdTable& added) {
  display.mousePixel = {static_cast<float>(x), static_cast<float>(y)};
  if (handlePlacementMode(x, y, result)) return true;
  if (tool == kToolNone || tool == 7 || tool == 8) return false;
  if ((handle == kViewRingHandle || handle == kTrackballHandle) && space == 1) worldSpace = true;
  if (tool == kToolPick) {
    // Picking ignores presses and selects nothing.
    buttonDown = false;
    selectionMode = 0;
    pressed = 0;
  }
  if (buttonDown != (pressed != 0)) {
    pressOrRelease(x, y, buttonDown, selectionMode, result, removed, added);
    pressed = buttonDown ? 1 : 0;
    redraw = 1;
  }
  if (buttonDown && handle != 0) return dragStep(x, y, worldSpace);
  if (buttonDown) {
    marqueeStep(x, y, selectionMode);
  } else {
    hoverStep(x, y);
  }
  return false;
}

void GizmoManager::pressOrRelease(int32_t x, int32_t y, bool down, int32_t selectionMode, KUtils::Transform& result,
                                  ObjectIdTable& removed, ObjectIdTable& added) {
  if (down) {
    if (handle != 0) {
      display.dragging = 1;
      if (settings.keepHighlightWhileDragging == 0) {
        hiddenWhileDragging = 1;
        updateGlobals();
      }
      if (handle == kFreeMoveHandle) scene.markSelectedInstances(true);
    }
    startOrigin = origin;
    startAxes = axes;
    startPixel = {x, y};
    unsnappedOrigin = origin;
    snappedAngle = 0.0f;
    snappedScale = 1.0f;
    turnCount = 0;
    dragTransform = kDragIdentity;
    return;
  }
  display.dragging = 0;
  if (hiddenWhileDragging != 0) {
    hiddenWhileDragging = 0;
    updateGlobals();
  }
  if (handle == kFreeMoveHandle) scene.markSelectedInstances(false);
  if (scaleDiagonal != KUtils::Vector{1, 1, 1}) {
    scaleDiagonal = {1, 1, 1};
    refreshPixelScale();
    redraw = 1;
  }
  if (tool == kToolRotate) {
    updateManipulator();
    ringAngle = 0.0f;
    arcEnd = 0.0f;
    arcStart = 0.0f;
    updateGlobals();
  }
  if (handle == 0) {
    applySelection(selectionMode, removed, added);
    if (marquee.pixelCount() > 1) {
      marquee.set(x, x, y, y);
      updateGlobals();
    }
  }
  result = dragTransform;
}

bool GizmoManager::dragStep(int32_t x, int32_t y, bool worldSpace) {
  if ((tool == kToolMove || tool == kToolMovePivot) && handle == kFreeMoveHandle) {
    const bool moved = freeMoveStep(x, y);
    if (moved || (snapFlags & kSnapScale) != 0) refreshPixelScale();
    return moved;
  }
  KUtils::Matrix rotation = KUtils::Matrix::identity();
  KUtils::Vector offset;
  bool snapped = false;
  if (tool == kToolRotate) rotation = rotationDrag(x, y, snapped);
  if (tool == kToolScale) rotation = scaleDrag(x, y, snapped);
  if ((tool == kToolMove || tool == kToolMovePivot) && handle != kFreeMoveHandle) {
    KUtils::Vector axis1, axis2, normal, hit;
    const bool isAxis = constraintFrame(axis1, axis2, normal);
    if (intersectMouseRay(x, y, normal, hit)) {
      if (x == startPixel[0] && y == startPixel[1]) {
        grabOffset = isAxis ? axis1 * KUtils::dot(origin - hit, axis1) : origin - hit;
      } else {
        moveDrag(axis1, axis2, hit, isAxis, snapped);
      }
    }
    offset = origin - startOrigin;
    if (space == 1) {
      offset = {KUtils::dot(offset, axes.c0), KUtils::dot(offset, axes.c1), KUtils::dot(offset, axes.c2)};
    }
  }

  const bool applies = rotation != KUtils::Matrix::identity() || offset != KUtils::Vector{} || snapped;
  if (applies) {
    // The step since the previous event: [T | t] after the inverse of what
    // the drag applied so far.
    KUtils::Transform inverse = dragTransform;
    inverse.makeInverse();
    const KUtils::Transform increment{rotation * inverse.m, rotation * inverse.offset + offset};
    const CoordinateSpace stepSpace = worldSpace || space == 0 ? CoordinateSpace::World : CoordinateSpace::Local;
    if (tool == kToolMovePivot) {
      scene.movePickPivots(increment.offset, stepSpace);
    } else {
      scene.transformPicks(increment, stepSpace);
    }
    dragTransform = {rotation, offset};
  }
  const bool ringSnap = (snapFlags & kSnapRotate) != 0 && handle >= 8 && handle <= 10;
  if (applies || ringSnap || (snapFlags & kSnapScale) != 0) refreshPixelScale();
  return applies;
}

void GizmoManager::marqueeStep(int32_t x, int32_t y, int32_t selectionMode) {
  if (x == startPixel[0] && y == startPixel[1]) return;
  previousMarquee = marquee;
  marquee.set(startPixel[0], x, startPixel[1], y);
  if (selectionMode == 1 && !scene.selection().empty()) highlightSelection(false);
  updateMarquee(false, selectionMode);
  redraw = 1;
  updateGlobals();
}

void GizmoManager::hoverStep(int32_t x, int32_t y) {
  marquee.set(x, x, y, y);
  updateMarquee(false, 1);
  const int32_t hovered = scene.hoveredGizmoHandle();
  if (hovered != handle) redraw = 1;
  handle = hovered;
}

bool GizmoManager::constraintFrame(KUtils::Vector& axis1, KUtils::Vector& axis2, KUtils::Vector& normal) const {
  // Per move handle 1-6 (and scale handle 13-18): the gizmo axes by index
  // of the constraint and of the plane normal; an axis has two candidate
  // planes, of which the one facing the camera more cuts the ray more
  // steadily (a tie keeps the first).
  struct ConstraintAxes {
    int first, second, normal, otherNormal;
  };
  static constexpr ConstraintAxes kConstraints[6] = {
      {0, -1, 2, 1}, {1, -1, 2, 0}, {2, -1, 0, 1}, {0, 1, 2, -1}, {0, 2, 1, -1}, {1, 2, 0, -1},
  };
  axis1 = {};
  axis2 = {};
  normal = {};
  if (handle == 19) {
    normal = cameraBack;
    return false;
  }
  const int32_t row = handle >= 13 ? handle - 13 : handle - 1;
  if (row < 0 || row >= 6) return true;
  const ConstraintAxes& c = kConstraints[row];
  axis1 = axes[c.first];
  if (c.second >= 0) {
    axis2 = axes[c.second];
    normal = axes[c.normal];
    return false;
  }
  const KUtils::Vector& a = axes[c.normal];
  const KUtils::Vector& b = axes[c.otherNormal];
  normal = std::abs(KUtils::dot(b, cameraBack)) > std::abs(KUtils::dot(a, cameraBack)) ? b : a;
  return true;
}

bool GizmoManager::intersectMouseRay(int32_t x, int32_t y, const KUtils::Vector& normal, KUtils::Vector& hit) const {
  // Before the pick size is known no pixel has a ray.
  if (pickWidth <= 0 || pickHeight <= 0) return false;
  const float halfWidth = static_cast<float>(pickWidth / 2);
  const float halfHeight = static_cast<float>(pickHeight / 2);
  const float across = static_cast<float>(x) - halfWidth;
  const float upwards = halfHeight - static_cast<float>(y);
  KUtils::Vector rayOrigin = cameraPosition;
  KUtils::Vector direction;
  const bool orthographic = orthographicWidth > 0.0f;
  if (orthographic) {
    const float g = orthographicWidth / static_cast<float>(pickWidth);
    rayOrigin = cameraPosition + cameraRight * (across * g) + cameraUp * (upwards * g);
    direction = -cameraBack;
  } else {
    const float g = std::tan(fov / 2.0f) / halfWidth;
    direction = mouseRayNormalised(cameraRight * (across * g) + cameraUp * (upwards * g) - cameraBack);
  }
  const float e = KUtils::dot(direction, normal);
  if (std::abs(e) <= kParallelRay) return false;
  const float k = (KUtils::dot(normal, origin) - KUtils::dot(normal, rayOrigin)) / e;
  if (!orthographic && k <= 0.0f) return false;
  // A one-pixel pick window or a zero field of view gives no ray: a
  // non-finite hit would be written into the picked objects' transforms.
  if (!std::isfinite(k) || !std::isfinite(e)) return false;
  hit = rayOrigin + direction * k;
  return true;
}

void GizmoManager::moveDrag(const KUtils::Vector& axis1, const KUtils::Vector& axis2, const KUtils::Vector& hit,
                            bool isAxis, bool& snapped) {
  const KUtils::Vector& q = grabOffset;
  // The hit projected onto the axis line through `from`, or into the plane,
  // plus the grab offset.
  const auto followed = [&](const KUtils::Vector& from) {
    return isAxis ? from + axis1 * KUtils::dot(hit - from, axis1) + q : hit + q;
  };
  if ((snapFlags & kSnapMove) == 0) {
    origin = followed(origin);
    return;
  }
  const float step = snapTranslationValue;
  const KUtils::Vector& s = startOrigin;
  if (space == 0) {
    // The world grid anchored at the drag start, coordinate by coordinate.
    const KUtils::Vector before = unsnappedOrigin;
    unsnappedOrigin = followed(unsnappedOrigin);
    for (float KUtils::Vector::*k : {&KUtils::Vector::x, &KUtils::Vector::y, &KUtils::Vector::z}) {
      const float count = moveSnapCount(unsnappedOrigin.*k - s.*k, step);
      if (count != moveSnapCount(before.*k - s.*k, step)) {
        origin.*k = s.*k + step * count;
        snapped = true;
      }
    }
    return;
  }
  // The grid lines through the start along the gizmo's own axes.
  const int axisCount = isAxis ? 1 : 2;
  const KUtils::Vector directions[2] = {axis1, axis2};
  float before[2] = {};
  for (int i = 0; i < axisCount; ++i) before[i] = moveSnapCount(KUtils::dot(unsnappedOrigin - s, directions[i]), step);
  unsnappedOrigin = followed(unsnappedOrigin);
  for (int i = 0; i < axisCount; ++i) {
    const float count = moveSnapCount(KUtils::dot(unsnappedOrigin - s, directions[i]), step);
    if (count == before[i]) continue;
    if (isAxis) {
      origin = s + axis1 * (step * count);
    } else {
      origin = origin + directions[i] * (step * count - KUtils::dot(origin - s, directions[i]));
    }
    snapped = true;
  }
}

}  // namespace kldx
