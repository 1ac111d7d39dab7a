#pragma once
// The records of one scatter generation: the models and targets handed in,
// the generated instances, and the links between models.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "harnel/containers.h"
#include "harnel/maths.h"
#include "harnel/shading.h"

namespace Harnel::Scatter {

// The host's handle of a target object, carried and never read.
struct OpaqueHandle {
  uint64_t first = 0;
  uint64_t second = 0;
};

struct TriangleGeometry {
  std::array<Pos, 3> positions{};
  std::array<Dir, 3> normals{};
  std::array<Dir, 3> tangents{};
};

// One input triangle: local geometry, per-vertex channel values (three per
// channel; UV layouts are channels) and two ids carried for the host.
struct Triangle {
  TriangleGeometry geometry;
  std::vector<std::array<Dir, 3>> channels;
  std::array<int32_t, 2> ids{};

  // Sets the corner tangents across the corner normals from the direction
  // of growing v in UV channel `uvChannel`; -1 takes the edges, below -1
  // the normals only.
  void computeTangents(int uvChannel);
};

// The four corners around a view at `distance` (a pyramid of the field of
// view and aspect), placed by `tm`.
std::array<Pos, 4> getPyramidOrCuboidCorners(float distance, float fieldOfView, float aspect, const AffineTm& tm);

struct RestPose {
  std::vector<TriangleGeometry> triangles;
  AffineTm transform;
};

struct DistributionObjectInput {
  OpaqueHandle handle;
  std::vector<Triangle> triangles;
  AffineTm transform;
  std::optional<RestPose> restPose;
  // Density: a map's float value, or the constant's first component.
  ColorOrMap::Evaluator densityMap;
  ColorOrMap::Evaluator diffuseMap;
  float weight = 1.0f;
  Pos referenceOffset;
};

struct ModelData {
  int64_t nodeId = 0;
  Pos boundsMin, boundsMax;
  // The element index of each triangle of the model.
  std::vector<int32_t> elements;
  // Model-space position of each element; edge trimming tests these.
  std::vector<Pos> elementPositions;
  AffineTm pivotTm;
  AffineTm orientationTm;
  float frequency = 1.0f;
  float cumulativeFrequency = 0;
  AffineTm worldTm;
  Optional<int32_t> linkedTo;
  bool linkable = true;
  Pos scatterBoundsMin, scatterBoundsMax;
  // The model takes part in edge trimming.
  bool elementTrimming = false;
};

// One include or exclude area, compared in the plane across `axis`.
struct AreaModifier {
  // 0 include, 1 exclude.
  int32_t operation = 0;
  float falloffNear = 0;
  float falloffFar = 0;
  float scale = 1;
  float density = 1;
  // Projection axis: 0 X, 1 Y, 2 Z.
  uint8_t axis = 2;
};

struct SplineModifier : AreaModifier {
  std::vector<std::array<Pos, 2>> segments;
};

// Only the triangles' positions are read.
struct MeshModifier : AreaModifier {
  std::vector<Triangle> triangles;
};

// A model expressed in its root model's space.
struct ModelLink {
  int32_t linkCount = 0;
  AffineTm linkTm;
  AffineTm linkTmInverse;
};

struct TrianglePoint {
  int32_t triangleIndex = 0;
  float u = 0;
  float v = 0;
  friend bool operator==(const TrianglePoint&, const TrianglePoint&) = default;
};

struct InstanceSurfaceLocation {
  int32_t targetIndex = 0;
  int32_t triangleIndex = 0;
  float u = 0;
  float v = 0;
};

struct InstanceData {
  uint64_t instanceId = 0;
  int32_t modelIndex = 0;
  int32_t targetIndex = 0;
  Optional<TrianglePoint> surfacePoint;
  // The surface point, before translation offsets.
  Pos position;
  Dir normal;
  Dir tangent;
  // One byte per model element, 0 hidden; empty: every element visible.
  std::vector<uint8_t> elementVisibility;
  Optional<Dir> translationMapValue, rotationMapValue, scaleMapValue;
  Dir scaleFactor{1, 1, 1};
  Dir translationRandom, rotationRandom, scaleRandom;
  // High half the root instance of a linked copy, low half the first linked
  // copy of a root instance; -1 each when there is none.
  int64_t linkInfo = -1;

  int32_t firstLinkedCopy() const { return static_cast<int32_t>(static_cast<uint64_t>(linkInfo) & 0xFFFFFFFFu); }
  int32_t rootInstance() const { return static_cast<int32_t>(static_cast<uint64_t>(linkInfo) >> 32); }
  void setLinks(int32_t rootInstance, int32_t firstLinkedCopy) {
    linkInfo = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(rootInstance)) << 32) |
                                    static_cast<uint32_t>(firstLinkedCopy));
  }
  friend bool operator==(const InstanceData&, const InstanceData&) = default;
};

}  // namespace Harnel::Scatter
