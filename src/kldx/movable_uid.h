#pragma once
// Object ids of the scene's transform tree and the values that travel with
// them: change bits, object kinds, coordinate spaces and bounding boxes.

#include <cstdint>

#include "kutils/maths/vector.h"

namespace kldx {

// A node id of the scene's transform tree (0 and up), or one of the specials.
using MovableUID = int32_t;

// The scene root, the parent of every top-level node; also "no object".
inline constexpr MovableUID kRootId = -1;
// Given as parent to addNode: a node without parent connection, linked later.
inline constexpr MovableUID kNotLinked = INT32_MIN;

// Change bits an object reports to the scene on its id.
namespace ChangeBits {
inline constexpr uint32_t kGeometry = 1;
inline constexpr uint32_t kAnimationTime = 2;
inline constexpr uint32_t kTransform = 4;
inline constexpr uint32_t kMaterial = 8;
inline constexpr uint32_t kProperties = 16;
inline constexpr uint32_t kConnections = 32;
inline constexpr uint32_t kAll = 63;  // creation and cloning
}  // namespace ChangeBits

// Object kinds (getObjectTypeName names them).
namespace ObjectKind {
inline constexpr int32_t kLight = 1;
inline constexpr int32_t kScatter = 2;
inline constexpr int32_t kFur = 3;
inline constexpr int32_t kMultiMatte = 4;
inline constexpr int32_t kDecal = 5;
inline constexpr int32_t kCamera = 6;
inline constexpr int32_t kClipper = 7;
inline constexpr int32_t kWaterSurface = 8;
}  // namespace ObjectKind

enum class CoordinateSpace : int32_t { World = 0, Local = 1 };

// What a replaced transform stands for; other values change nothing.
enum class TransformType : int32_t { World = 0, Local = 1 };

// Which descendants follow a node whose world transform was replaced.
enum class ChildPropagation : int32_t {
  None = 0,
  All = 1,
  // All but the nodes with their own animation (node flag 16) and their subtrees.
  SkipOwnAnimation = 2,
};

// Selection operations shared with the undo actions and the manipulator.
enum class SelectionOperation : int32_t { None = 0, Replace = 1, Toggle = 2, Add = 3, Remove = 4 };

struct BoundingBox {
  KUtils::Vector min{1e20f, 1e20f, 1e20f};
  KUtils::Vector max{-1e20f, -1e20f, -1e20f};

  // False for the empty box and for one inverted on any axis.
  bool isValid() const { return min.x <= max.x && min.y <= max.y && min.z <= max.z; }
  void extend(const KUtils::Vector& p);
  // Takes in the eight corners of `local` placed by `transform`; an invalid
  // `local` adds nothing.
  void extendByBox(const BoundingBox& local, const KUtils::Transform& transform);
};

}  // namespace kldx
