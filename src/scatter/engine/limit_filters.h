#pragma once
// Filters that compare one instance with a limit: the slope of the target
// under it, its altitude (with a deterministic falloff thinning), and the
// camera's view volume and distance band.
#include <cstdint>
#include <functional>
#include <span>

#include "harnel/geometry.h"
#include "scatter/engine/cached_config.h"
#include "scatter/engine/instance_filter.h"
#include "scatter/engine/mesh_scatter.h"

namespace Harnel::Scatter {

// Views of the mesh scatter's targets; they must outlive the filters.
struct TargetView {
  std::span<const DistributionObject> objects;
  std::span<const DistributionTriangle> triangles;
};

// Keeps instances whose surface normal makes an accepted angle with the up
// direction. Reads the surface point without checking it: surface modes only.
class SlopeLimitationFilter final : public IInstanceFilter {
 public:
  SlopeLimitationFilter(TargetView targets, const SlopeLimitationCachedConfig& config)
      : targets_(targets), config_(&config) {}
  bool filterOrModify(InstanceData& instance) const override;

 private:
  TargetView targets_;
  const SlopeLimitationCachedConfig* config_;
};

// A value in [0, 1) from the instance id and its position in the target's
// local space, so moving the target does not change it.
float altitudeThinningValue(const InstanceData& instance, const TargetView& targets);

// Keeps instances within a height band, thinned by the falloff curve.
class AltitudeLimitationFilter final : public IInstanceFilter {
 public:
  AltitudeLimitationFilter(TargetView targets, const AltitudeLimitationCachedConfig& config)
      : targets_(targets), config_(&config) {}
  bool filterOrModify(InstanceData& instance) const override;

 private:
  TargetView targets_;
  const AltitudeLimitationCachedConfig* config_;
};

// Keeps instances inside the camera's view volume (pyramid, cuboid or cone,
// grown by the margin) and distance band, tested where they end up.
class CameraClippingFilter final : public IInstanceFilter {
 public:
  using PositionOf = std::function<Pos(const InstanceData&)>;
  CameraClippingFilter(const CameraClippingCachedConfig& config, const DependentConfig::CameraClipping& camera,
                       PositionOf positionOf);
  bool filterOrModify(InstanceData& instance) const override;

 private:
  const CameraClippingCachedConfig* config_;
  const DependentConfig::CameraClipping* camera_;
  PositionOf positionOf_;
  Optional<Frustum> frustum_;
  Pos coneApex_;
  float coneCosine_ = 0;
  bool hasCone_ = false;
};

}  // namespace Harnel::Scatter
