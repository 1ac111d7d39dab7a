#pragma once
// Scattering along splines: instances at a regular spacing with an offset
// and a jitter along each polyline, oriented by a frame carried along it
// and blended with the model's axes. Splines go whole to the workers, each
// worker's streams advanced to its first instance, so the result is the
// same on any number of workers.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "harnel/containers.h"
#include "harnel/geometry.h"
#include "scatter/engine/engine_records.h"

namespace Harnel::Scatter {

class ScatterCore;

// A segment: its start and end point.
using SplineSegmentPoints = std::pair<Pos, Pos>;

struct SplineRestPose {
  std::vector<SplineSegmentPoints> segments;
  AffineTm transform;
};

struct SplineObjectInput {
  OpaqueHandle identity;
  Dir up{0, 0, 1};
  // In local space.
  std::vector<SplineSegmentPoints> segments;
  AffineTm transform;
  std::optional<SplineRestPose> restPose;
};

struct SplineTarget {
  uint64_t hash = 0;
  OpaqueHandle identity;
  bool hasRestPose = false;
  int32_t firstSegment = 0;
  int32_t segmentCount = 0;
  float length = 0;
  std::vector<float> segmentLengths;
};

struct SplineSegment {
  Pos currentStart, currentEnd;
  // Where instances are placed: the current points unless a rest pose was set.
  Pos samplingStart, samplingEnd;
  Dir frameNormal;
};

class SplineScatter {
 public:
  explicit SplineScatter(const ScatterCore& core) : core_(core) {}

  void generate(std::span<const SplineObjectInput> inputs, int32_t limit, Stack<InstanceData>& instances,
                Stack<OrientedBoundingBox>& boxes);
  void clear();
  const std::vector<SplineTarget>& splines() const { return splines_; }

  // Per spline its instance count, cut so that the total stays at the limit.
  std::vector<int32_t> countInstances(int64_t& total) const;
  // The instances the splines ask for at their spacing, before the limit
  // cuts them; 0 without a model to place.
  int64_t requestedCount() const;

 private:
  struct WorkItem {
    int32_t spline;
    int64_t firstInstance;
  };
  void addSpline(const SplineObjectInput& input);
  void setRestPose(int32_t splineIndex, const SplineRestPose& restPose);
  void computeSegmentFrames(int32_t splineIndex, Dir up);
  std::vector<std::vector<WorkItem>> distributeWork(const std::vector<int32_t>& counts, int32_t workers,
                                                    int64_t total) const;
  void scatterOnSplines(Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) const;
  void scatterSpline(const WorkItem& item, int32_t count, std::vector<InstanceData>& instances,
                     std::vector<OrientedBoundingBox>& boxes) const;

  const ScatterCore& core_;
  std::vector<SplineTarget> splines_;
  std::vector<SplineSegment> segments_;
  float totalLength_ = 0;
  int32_t limit_ = 0;
};

}  // namespace Harnel::Scatter
