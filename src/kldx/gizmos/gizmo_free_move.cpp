// The manipulator's free move onto the surface under the cursor: the point
// and the surface-aligned rotation read from a window of hit records around
// the cursor (snapped to the nearest vertex when asked), the move of the
// picked objects or their pivots there, and placement mode, in which the
// application asks for the surface transform under an asset it drags.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "kldx/gizmos/gizmo_manager.h"
#include "kldx/hub/camera_helpers.h"

namespace kldx {

namespace {

// Half the side of the window of hit records read around the cursor.
constexpr int32_t kSurfaceWindowReach = 2;
constexpr float kNearlyOpposite = 1e-4f;
// Node flag bit 1: the node is turned for the other up axis.
constexpr uint32_t kTurnedForUpAxisFlag = 2;

KUtils::Vector freeMoveNormalised(const KUtils::Vector& v) {
  const float l = KUtils::length(v);
  return l > 0.0f ? v / l : v;
}

KUtils::Matrix freeMoveOrthonormal(KUtils::Matrix m) {
  orthonormalizeMatrix(m);
  return m;
}

KUtils::Matrix freeMoveTranspose(const KUtils::Matrix& m) {
  return {{m.c0.x, m.c1.x, m.c2.x}, {m.c0.y, m.c1.y, m.c2.y}, {m.c0.z, m.c1.z, m.c2.z}};
}

// The cross product normalised, or nothing when it is too short to be.
bool freeMoveUnitCross(const KUtils::Vector& a, const KUtils::Vector& b, KUtils::Vector& out) {
  const KUtils::Vector c = KUtils::cross(a, b);
  const float largest = std::max({std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
  const float l = KUtils::length(c);
  if (!(l * 1e18f > largest)) return false;
  out = c / l;
  return true;
}

// The shortest-arc rotation from the up axis to the surface normal, with
// its first axis level.
KUtils::Matrix surfaceAlignment(const KUtils::Vector& up, const KUtils::Vector& normal, bool zUp) {
  const float w = KUtils::length(up) * KUtils::length(normal) + KUtils::dot(up, normal);
  if (w < kNearlyOpposite) return {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  const KUtils::Vector v = KUtils::cross(up, normal);
  const float l = std::sqrt(w * w + KUtils::dot(v, v));
  // The helper gives the rotation row by row.
  const std::array<float, 9> r = matrixFromQuaternion({w / l, v.x / l, v.y / l, v.z / l});
  KUtils::Matrix a{{r[0], r[3], r[6]}, {r[1], r[4], r[7]}, {r[2], r[5], r[8]}};
  const KUtils::Vector n = zUp ? a.c2 : a.c1;
  KUtils::Vector x;
  if (zUp) {
    if (freeMoveUnitCross(n, up, x)) a = {x, KUtils::cross(n, x), n};
  } else if (freeMoveUnitCross(up, n, x)) {
    a = {x, n, KUtils::cross(x, n)};
  }
  return a;
}

}  // namespace

bool GizmoManager::pickSurfacePoint(int32_t x, int32_t y, KUtils::Matrix& rotation, KUtils::Vector& point) {
  point = {};
  if (x < 0 || y < 0 || x >= pickWidth || y >= pickHeight) return false;
  const int32_t x0 = x - std::min(x, kSurfaceWindowReach);
  const int32_t x1 = std::min(x + kSurfaceWindowReach, pickWidth - 1);
  const int32_t y0 = y - std::min(y, kSurfaceWindowReach);
  const int32_t y1 = std::min(y + kSurfaceWindowReach, pickHeight - 1);
  const std::vector<SurfaceHitRecord> window = scene.readSurfaceHits(x0, x1, y0, y1);
  const auto columns = static_cast<size_t>(x1 - x0 + 1);
  const size_t centre = static_cast<size_t>(y - y0) * columns + static_cast<size_t>(x - x0);
  if (centre >= window.size() || window[centre].instance < 0) return false;
  const SurfaceHitRecord& hit = window[centre];

  KUtils::Vector rayOrigin = cameraPosition;
  if (orthographicWidth > 0.0f) {
    // The pick image has the render camera's proportions.
    const float w = orthographicWidth;
    const float across = static_cast<float>(x) / static_cast<float>(pickWidth) - 0.5f;
    const float upwards = 0.5f - static_cast<float>(y) / static_cast<float>(pickHeight);
    rayOrigin += cameraRight * (across * w) +
                 cameraUp * (upwards * w / static_cast<float>(pickWidth) * static_cast<float>(pickHeight));
  }
  const KUtils::Vector hitPoint = rayOrigin + hit.direction * hit.distance;

  const bool vertexSnap = (snapFlags & kSnapVertex) != 0;
  if (vertexSnap) {
    float nearest = std::numeric_limits<float>::infinity();
    for (const SurfaceHitRecord& r : window) {
      std::array<KUtils::Vector, 3> corners;
      if (r.instance != hit.instance || !scene.hitTriangle(r, corners)) continue;
      for (const KUtils::Vector& c : corners) {
        const KUtils::Vector d = c - hitPoint;
        const float squared = KUtils::dot(d, d);
        if (squared < nearest) {
          nearest = squared;
          point = c;
        }
      }
    }
  } else {
    point = hitPoint;
  }

  if (alignToSurface == 0) return true;
  if (point != origin && point != KUtils::Vector{}) {
    KUtils::Vector sum;
    for (const SurfaceHitRecord& r : window) {
      if (r.instance == hit.instance) sum += r.normal;
    }
    // A surface without a known normal (no triangle, as boxes and hair)
    // turns nothing: read as a normal opposite the up axis it would turn
    // the objects over.
    if (sum == KUtils::Vector{}) return true;
    const bool zUp = scene.upAxisZ();
    const KUtils::Vector up = zUp ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0};
    rotation = surfaceAlignment(up, freeMoveNormalised(sum), zUp) * rotation;
    placementRotation = rotation;
  } else if (vertexSnap) {
    rotation = placementRotation;
  }
  return true;
}

bool GizmoManager::placeAtCursor(int32_t x, int32_t y, KUtils::Matrix& rotation) {
  KUtils::Vector point;
  if (!pickSurfacePoint(x, y, rotation, point)) return false;
  origin = point;
  return true;
}

bool GizmoManager::handlePlacementMode(int32_t x, int32_t y, KUtils::Transform& result) {
  if (placementMode == 0) return false;
  if (x < 0 || y < 0 || x >= pickWidth || y >= pickHeight) return true;
  KUtils::Matrix rotation = KUtils::Matrix::identity();
  KUtils::Vector point;
  pickSurfacePoint(x, y, rotation, point);
  result = {rotation, point};
  display.placementRotation = rotation;
  display.placementPoint = point;
  redraw = 1;
  return true;
}

bool GizmoManager::freeMoveStep(int32_t x, int32_t y) {
  const MovableUID pivotId = getPivotObject();
  KUtils::Matrix target = KUtils::Matrix::identity();
  if (alignToSurface != 0) {
    // Objects turned for the other up axis are turned back a quarter.
    const bool zUp = scene.upAxisZ();
    const bool turned = (scene.nodeFlags(pivotId) & kTurnedForUpAxisFlag) != 0;
    if (zUp == turned) {
      const float a = zUp ? -1.5707964f : 1.5707964f;
      target = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
    }
  }
  // Over the sky the objects stay as they are: they would otherwise take
  // the upright rotation of a surface that is not there.
  if (!placeAtCursor(x, y, target)) return false;
  if (alignToSurface != 0 && tool == kToolMove) axes = target;

  const KUtils::Transform pivotWorld = scene.worldTransform(pivotId);
  const KUtils::Vector pivotPoint = pivotWorld.m * scene.pivotOf(pivotId) + pivotWorld.offset;
  const KUtils::Vector d = origin - pivotPoint;
  // The rotation from the pivot object's orientation to the target.
  const KUtils::Matrix turn =
      alignToSurface != 0 ? freeMoveOrthonormal(target * freeMoveTranspose(freeMoveOrthonormal(pivotWorld.m)))
                          : KUtils::Matrix::identity();
  if (target == KUtils::Matrix::identity() && origin == KUtils::Vector{}) return false;
  // Each pick on its own: the pivot object's pivot point goes to the new
  // origin, the others keep their place relative to it.
  for (const MovableUID id : scene.pickedObjects()) {
    KUtils::Vector moved = d;
    if (id != pivotId) {
      const KUtils::Transform world = scene.worldTransform(id);
      const KUtils::Vector r = world.m * scene.pivotOf(id) + world.offset - pivotPoint;
      moved = turn * r - r + d;
    }
    if (tool == kToolMovePivot) {
      scene.moveObjectPivot(id, moved);
    } else {
      scene.transformObject(id, {turn, moved});
    }
  }
  // A free move's total is never the identity: the release reports it.
  dragTransform = {{}, {}};
  return true;
}

}  // namespace kldx
