#pragma once
// Include and exclude areas: spline and mesh modifiers compared with an
// instance's surface position in the plane across each modifier's axis.
// Pass 1 removes or scales instances by the areas' falloff; pass 2 hides
// the elements that fall outside the allowed area.
#include <cstdint>
#include <vector>

#include "harnel/bvh.h"
#include "scatter/engine/edge_trimming.h"
#include "scatter/engine/instance_filter.h"
#include "scatter/engine/mesh_scatter.h"

namespace Harnel::Scatter {

// How strongly a modifier counts at distance `d` from its border, in [0, 1].
float modifierFalloff(const AreaModifier& modifier, float d);

// The two coordinates of `x` other than `axis`, in x, y, z order.
Vector2 project(Pos x, uint8_t axis);

struct LineSegment2 {
  Vector2 start;
  Vector2 delta;
};

struct SearchTriangle2 {
  Vector2 v0, v1, v2;
};

struct AreaFactors {
  int32_t includeCount = 0;
  float includeScale = 0;
  float includeDensity = 0;
  float excludeScale = 1;
  float excludeDensity = 1;
};

// Points on an edge and up to 0.000999 outside it (barycentric) are inside.
bool tolerantPointInTriangle(Vector2 q, const SearchTriangle2& t);

class IncludeExcludeFilter final : public IInstanceFilter {
 public:
  enum Mode : int32_t { AreaTest = 1, EdgeTrimming = 2 };

  // `triangles` (the targets) is only tested for emptiness: without them
  // nothing is prepared and the filter must not be applied.
  IncludeExcludeFilter(std::span<const DistributionTriangle> triangles, std::vector<SplineModifier> splineModifiers,
                       std::vector<MeshModifier> meshModifiers, SharedPtr<const EdgeTrimmingSolver> solver);

  // Called on the engine's thread before a pass, never during one.
  void setModes(int32_t modes) { modes_ = modes; }
  int32_t modes() const { return modes_; }
  bool prepared() const { return prepared_; }

  bool filterOrModify(InstanceData& instance) const override;
  AreaFactors evaluateAreas(Pos x) const;
  void resolveOptionalEdgeTrimming(InstanceData& instance) const;

 private:
  void combine(const AreaModifier& modifier, float d, AreaFactors& r) const;
  float splineDistance(size_t modifier, Vector2 q) const;
  float meshDistance(size_t modifier, Vector2 q) const;

  std::vector<SplineModifier> splineModifiers_;
  std::vector<MeshModifier> meshModifiers_;
  std::vector<std::vector<LineSegment2>> projectedSegments_;
  std::vector<Bvh2> segmentTrees_;
  std::vector<std::vector<SearchTriangle2>> projectedTriangles_;
  std::vector<Bvh2> triangleTrees_;
  SharedPtr<const EdgeTrimmingSolver> edgeTrimmingSolver_;
  int32_t modes_ = AreaTest | EdgeTrimming;
  bool prepared_ = false;
};

}  // namespace Harnel::Scatter
