#pragma once
// Random scattering over target meshes: triangles picked by weighted area
// (re-weighted by a density map when the target has one) with points placed
// by a low-discrepancy sequence, or target volumes picked by weighted box
// volume. Work is cut into one chunk per worker; every stream is advanced
// to the chunk's first instance, so the result is the same on any number of
// workers.
#include <cstdint>
#include <span>
#include <vector>

#include "harnel/containers.h"
#include "harnel/geometry.h"
#include "scatter/engine/density_cells.h"
#include "scatter/engine/engine_records.h"
#include "scatter/engine/shade_context.h"

namespace Harnel::Scatter {

class ScatterCore;

struct DistributionObject {
  uint64_t hash = 0;
  OpaqueHandle handle;
  Box3 localBox;
  AffineTm frame;
  AffineTm inverseFrame;
  ShadeContext currentContext;
  Box3 samplingBox;
  AffineTm samplingFrame;
  ShadeContext samplingContext;
  bool hasRestPose = false;
  float volume = 0;
  float volumeCdf = 0;
  int32_t firstTriangle = 0;
  int32_t triangleCount = 0;
  ColorOrMap::Evaluator densityMap;
  ColorOrMap::Evaluator diffuseMap;
  float area = 0;
  Pos referenceOffset;
};

struct DistributionTriangle {
  TriangleGeometry currentGeometry;
  std::vector<std::array<Dir, 3>> channels;
  std::array<int32_t, 2> ids{};
  TriangleGeometry samplingGeometry;
  float weightedArea = 0;
  int32_t objectIndex = 0;
  DensityCells density;
};

// A point of a triangle: weights w1 (vertex 1) and w2 (vertex 2).
struct TriangleSample {
  Pos position;
  Dir normal;
  Dir tangent;
  std::vector<Dir> channels;
  float w1 = 0, w2 = 0;
};
TriangleSample samplePointOnTriangle(const TriangleGeometry& geometry,
                                     const std::vector<std::array<Dir, 3>>& channels, float s1, float s2);

class MeshScatter {
 public:
  explicit MeshScatter(const ScatterCore& core) : core_(core) {}

  // Surface and volume random modes: prepares the targets and fills both
  // outputs in instance order (boxes only when collisions are avoided);
  // leaves them untouched when nothing can be generated.
  void generateRandom(std::span<const DistributionObjectInput> inputs, int32_t limit, Stack<InstanceData>& instances,
                      Stack<OrientedBoundingBox>& boxes);
  // Surface UV-grid mode: a pattern in each target's UV space mapped back
  // onto every triangle whose UV triangle holds a point.
  void generateUvGrid(std::span<const DistributionObjectInput> inputs, int32_t limit, Stack<InstanceData>& instances,
                      Stack<OrientedBoundingBox>& boxes);
  void clear();
  // The instances the last random generation was asked for before its
  // limit cut them (its count, or its density over the targets).
  int64_t requestedCount() const { return requestedCount_; }

  const std::vector<DistributionObject>& objects() const { return objects_; }
  const std::vector<DistributionTriangle>& triangles() const { return triangles_; }

  // Re-weights every triangle by its density map's mean over it and keeps
  // the map's distribution per triangle; `sampleBudget` samples in all.
  void updateDistributionByDensityMap(int32_t sampleBudget);

 private:
  void addTarget(const DistributionObjectInput& input);
  void setRestPose(int32_t objectIndex, const RestPose& restPose);
  bool canGenerate() const;
  void scatterInstances(Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes);
  void generateChunk(int64_t start, int64_t count, Stack<InstanceData>& instances,
                     Stack<OrientedBoundingBox>& boxes) const;
  void rebuildAreaCdf();
  void scatterUvw(Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes);

  const ScatterCore& core_;
  std::vector<DistributionObject> objects_;
  std::vector<DistributionTriangle> triangles_;
  std::vector<float> areaCdf_;
  int32_t remainingLimit_ = 0;
  int32_t instanceCount_ = 0;
  int64_t requestedCount_ = 0;
  float totalArea_ = 0;
  float totalLocalVolume_ = 0;
};

}  // namespace Harnel::Scatter
