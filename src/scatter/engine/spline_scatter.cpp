/*
 * Turns splines into instances in two stages. The first flattens each input into a record and a
 * run of segments in one shared array, with lengths, placement points and a carried normal per
 * segment. The second cuts the instance counts to the limit, hands whole splines to workers and
 * joins their results in worker order. The segment data is complete before any worker starts and
 * is only read from then on, so the workers lock nothing but the choice of a result slot.
 */
#include "scatter/engine/spline_scatter.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "harnel/scheduler.h"
#include "harnel/trace.h"
#include "scatter/engine/random_streams.h"
#include "scatter/engine/scatter_core.h"
#include "scatter/engine/scatter_library.h"
#include "scatter/engine/vector_helpers.h"

namespace Harnel::Scatter {

namespace {

float distance(Pos a, Pos b) { return std::sqrt(lengthSquared(b - a)); }

// The instances one spline asks for at `spacing`: one at its start and one
// a spacing further each, to its end.
int64_t splineInstancesAsked(const SplineTarget& spline, float spacing) {
  // Length 10 at spacing 4 gives trunc(2.5) + 1 = 3, at distances 0, 4 and 8. A spline of no
  // length still asks for one.
  return static_cast<int64_t>(std::trunc(spline.length / spacing)) + 1;
}

}  // namespace

void SplineScatter::clear() {
  splines_.clear();
  segments_.clear();
  totalLength_ = 0;
  limit_ = 0;
}

// The splines are stored before the checks, so they stay readable when nothing is scattered. An
// early return leaves both output stacks as the caller passed them, since only scatterOnSplines
// clears them. The limit must be set before that call because countInstances reads it.
void SplineScatter::generate(std::span<const SplineObjectInput> inputs, int32_t limit, Stack<InstanceData>& instances,
                             Stack<OrientedBoundingBox>& boxes) {
  clear();
  for (const SplineObjectInput& input : inputs) addSpline(input);
  limit_ = limit;
  if (!core_.hasPickableModel() || splines_.empty() || segments_.empty() || limit <= 0) return;
  scatterOnSplines(instances, boxes);
}

void SplineScatter::addSpline(const SplineObjectInput& input) {
  SplineTarget& spline = splines_.emplace_back();
  spline.identity = input.identity;
  spline.firstSegment = static_cast<int32_t>(segments_.size());
  spline.segmentCount = static_cast<int32_t>(input.segments.size());
  for (const auto& [start, end] : input.segments) {
    // The points are hashed in local space, before the transform, so moving the whole object
    // leaves the hash as it is.
    const float points[8] = {start.x, start.y, start.z, 0, end.x, end.y, end.z, 0};
    spline.hash = hashCombine(spline.hash, byteHash(points, sizeof points));
    SplineSegment& segment = segments_.emplace_back();
    segment.currentStart = input.transform.transformPoint(start);
    segment.currentEnd = input.transform.transformPoint(end);
    segment.samplingStart = segment.currentStart;
    segment.samplingEnd = segment.currentEnd;
    const float length = distance(segment.currentStart, segment.currentEnd);
    spline.segmentLengths.push_back(length);
    spline.length += length;
  }
  totalLength_ += spline.length;
  const auto index = static_cast<int32_t>(splines_.size()) - 1;
  // This must follow the loop: it overwrites the placement points set there. Lengths and frames
  // still come from the current points, so a rest pose changes where instances sit but not how
  // many there are.
  if (input.restPose) setRestPose(index, *input.restPose);
  computeSegmentFrames(index, input.up);
}

void SplineScatter::setRestPose(int32_t splineIndex, const SplineRestPose& rest) {
  SplineTarget& spline = splines_[static_cast<size_t>(splineIndex)];
  spline.hasRestPose = true;
  for (int32_t i = 0; i < spline.segmentCount; ++i) {
    SplineSegment& segment = segments_[static_cast<size_t>(spline.firstSegment + i)];
    const auto k = static_cast<size_t>(i);
    const Pos start = k < rest.segments.size() ? rest.segments[k].first : segment.currentStart;
    const Pos end = k < rest.segments.size() ? rest.segments[k].second : segment.currentEnd;
    segment.samplingStart = rest.transform.transformPoint(start);
    segment.samplingEnd = rest.transform.transformPoint(end);
  }
}

// Carries a normal along the polyline by turning it at each joint just as far as the direction
// turns, which avoids sudden twists. The first segment takes the up direction as given, not made
// perpendicular to the segment, and the angle between the two is kept from there on.
void SplineScatter::computeSegmentFrames(int32_t splineIndex, Dir up) {
  const SplineTarget& spline = splines_[static_cast<size_t>(splineIndex)];
  Dir previous;
  for (int32_t i = 0; i < spline.segmentCount; ++i) {
    SplineSegment& segment = segments_[static_cast<size_t>(spline.firstSegment + i)];
    const Dir e = normalised(segment.currentEnd - segment.currentStart);
    if (i == 0) {
      segment.frameNormal = normalised(up);
    } else {
      // The rotation taking the previous direction onto this one:
      // n + v × n + v × (v × n) / (1 + c).
      const Dir v = cross(previous, e);
      const float c = dot(previous, e);
      const Dir n = segments_[static_cast<size_t>(spline.firstSegment + i - 1)].frameNormal;
      const Dir vn = cross(v, n);
      // A path turning from x to z with normal z has v = (0, -1, 0) and c = 0; the sum is (0, 0,
      // 1) + (-1, 0, 0) + (0, 0, -1) = (-1, 0, 0), so the normal tips back as the path climbs.
      segment.frameNormal = normalised(n + vn + cross(v, vn) * (1.0f / (1 + c)));
    }
    previous = e;
  }
}

int64_t SplineScatter::requestedCount() const {
  if (!core_.hasPickableModel()) return 0;
  const float spacing = core_.config().spline.value_or(SplineCachedConfig{}).spacing;
  int64_t asked = 0;
  for (const SplineTarget& spline : splines_) asked += std::max<int64_t>(0, splineInstancesAsked(spline, spacing));
  return asked;
}

std::vector<int32_t> SplineScatter::countInstances(int64_t& total) const {
  const float spacing = core_.config().spline.value_or(SplineCachedConfig{}).spacing;
  std::vector<int32_t> counts;
  total = 0;
  for (const SplineTarget& spline : splines_) {
    int64_t n = splineInstancesAsked(spline, spacing);
    // Earlier splines are served first: with a limit of 10, three splines asking 6 each get 6, 4
    // and 0. The zeros are kept so that an index into the counts is also an index into the
    // splines.
    n = std::max<int64_t>(0, std::min<int64_t>(n, limit_ - total));
    counts.push_back(static_cast<int32_t>(n));
    total += n;
  }
  return counts;
}

// Gives each worker consecutive splines until it has reached its share, rounded up. Counts 5, 0,
// 3, 4 on two workers make a quota of 6: the first takes splines 0 and 2 (8 instances), the second
// takes spline 3 with first instance 8. A spline is never split, so a long one can take a worker
// well past its quota. Rounding up ensures that no spline with instances is left over.
std::vector<std::vector<SplineScatter::WorkItem>> SplineScatter::distributeWork(const std::vector<int32_t>& counts,
                                                                                int32_t workers,
                                                                                int64_t total) const {
  const int64_t quota = (total + workers - 1) / workers;
  std::vector<std::vector<WorkItem>> lists(static_cast<size_t>(workers));
  size_t next = 0;
  int64_t first = 0;
  for (auto& list : lists) {
    int64_t taken = 0;
    while (next < counts.size() && taken < quota) {
      const int32_t n = counts[next];
      if (n > 0) {
        list.push_back({static_cast<int32_t>(next), first});
        taken += n;
      }
      first += std::max(n, 0);
      ++next;
    }
  }
  return lists;
}

void SplineScatter::scatterOnSplines(Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) const {
  const Detail::TraceElapsedTime timing("ScatterCore/SplineScatter", "Harnel::Scatter::SplineScatter::scatterOnSplines",
                                        "Scatter: Generating regular on-spline pattern");
  instances.clear();
  boxes.clear();
  int64_t total = 0;
  const std::vector<int32_t> counts = countInstances(total);
  const int32_t workers = std::max(1, core_.scheduler().parallelWorkerThreadsCount());
  const std::vector<std::vector<WorkItem>> lists = distributeWork(counts, workers, total);
  struct Slot {
    std::vector<InstanceData> instances;
    std::vector<OrientedBoundingBox> boxes;
  };
  std::vector<Slot> slots(static_cast<size_t>(workers));
  std::vector<int32_t> freeSlots;
  for (int32_t k = workers - 1; k >= 0; --k) freeSlots.push_back(k);
  std::mutex slotsMutex;
  // Each call takes a slot of its own and works through the list of the same number, so which
  // thread runs it does not affect the result. There are as many slots as calls, so the free list
  // cannot run out.
  const auto body = [&] {
    int32_t k = 0;
    {
      const std::lock_guard<std::mutex> lock(slotsMutex);
      k = freeSlots.back();
      freeSlots.pop_back();
    }
    Slot& slot = slots[static_cast<size_t>(k)];
    for (const WorkItem& item : lists[static_cast<size_t>(k)]) {
      scatterSpline(item, counts[static_cast<size_t>(item.spline)], slot.instances, slot.boxes);
    }
  };
  if (workers > 1) {
    // The wait is needed before the slots are read, and because the tasks hold references to
    // locals of this method.
    parallelFor(core_.scheduler(), 0, workers, 1, [&](int64_t begin, int64_t end) {
      for (int64_t k = begin; k < end; ++k) body();
    })->wait();
  } else {
    body();
  }
  int64_t found = 0;
  for (const Slot& slot : slots) found += static_cast<int64_t>(slot.instances.size());
  instances.reserve(estimateInstanceCount(static_cast<int>(std::min<int64_t>(found, limit_)), core_));
  // Slot order is spline order, because the lists were filled in that order.
  for (Slot& slot : slots) {
    for (InstanceData& instance : slot.instances) instances.push(std::move(instance));
    for (const OrientedBoundingBox& box : slot.boxes) boxes.push(box);
  }
  if (instances.size() > limit_) instances.resize(limit_);
  if (boxes.size() > limit_) boxes.resize(limit_);
}

void SplineScatter::scatterSpline(const WorkItem& item, int32_t count, std::vector<InstanceData>& instances,
                                  std::vector<OrientedBoundingBox>& boxes) const {
  const CachedConfig& config = core_.config();
  const SplineCachedConfig settings = config.spline.value_or(SplineCachedConfig{});
  const SplineTarget& spline = splines_[static_cast<size_t>(item.spline)];
  const auto seed = static_cast<uint64_t>(static_cast<int64_t>(config.seed));
  // The starting points of both streams depend on the counts of the splines before this one, not
  // on the worker, which keeps the result independent of the number of workers.
  PcgStream positions{seed + 1, 1};
  positions.advance(static_cast<uint64_t>(item.firstInstance));
  // These values stand for a spline or spacing too short to divide by: every parameter becomes 0,
  // the start of the spline.
  double a = 1, b = 0;
  if (spline.length > 1e-6f && settings.spacing > 1e-6f) {
    const double d = std::floor(spline.length / settings.spacing);
    // The pattern repeats over d + 1 whole spacings, which reaches past the end of the spline. For
    // length 10 and spacing 4, d is 2, a is 1.2 and b is 1/3, so instance 1 without offset or
    // jitter lands at 1/3 * 1.2 = 0.4, distance 4.
    a = static_cast<double>(settings.spacing) / spline.length * (d + 1);
    b = 1 / (d + 1);
  }
  std::vector<std::pair<float, float>> parameters;
  for (int32_t i = 0; i < count; ++i) {
    const float r1 = positions.nextUnit();
    const float r2 = positions.nextUnit();
    const double g = ((r1 - 0.5) * settings.jitter + i + settings.offset) * b;
    // Taking the fraction wraps a shifted instance round the pattern. With offset 0.75 in the same
    // example, instance 2 gets 2.75 / 3 * 1.2 = 1.1, which is past the end and is dropped later.
    parameters.emplace_back(static_cast<float>((g - std::floor(g)) * a), r2);
  }
  PcgStream randoms{seed + 7735, 1};
  // Ten steps an instance: the single draw and the three triples in build. A change to the draws
  // there must change this factor too.
  randoms.advance(static_cast<uint64_t>(item.firstInstance) * 10);
  std::vector<float> cumulative{0};
  for (const float l : spline.segmentLengths) cumulative.push_back(cumulative.back() + l);

  // Builds one instance between two points. The model is picked first, because its orientation
  // supplies the axes blended with the spline's frame: a follow amount of 1 uses the spline alone,
  // 0 the model alone.
  const auto build = [&](Pos start, Pos end, Dir frameNormal, float t, float r2, PcgStream& stream) {
    InstanceData instance;
    instance.targetIndex = item.spline;
    instance.modelIndex = core_.pickModel(r2);
    stream.next();
    instance.scaleRandom = drawTriple(stream);
    instance.translationRandom = drawTriple(stream);
    instance.rotationRandom = drawTriple(stream);
    instance.position = start * (1 - t) + end * t;
    const AffineTm& frame = core_.models()[instance.modelIndex].orientationTm;
    const Dir z = frame.column(2), x = frame.column(0);
    const float f = settings.followAmount;
    const Dir normal = frameNormal * f + z * (1 - f);
    // At a follow amount of 0.5 a frame normal opposite to the model's z axis cancels it; the
    // model's axis then decides alone.
    instance.normal = isZero(normal) ? normalised(z) : normalised(normal);
    const float length = distance(start, end);
    // The model axis is scaled by the segment length so that both directions weigh by the follow
    // amount only.
    const Dir tangent = (end - start) * f + x * ((1 - f) * length);
    instance.tangent = isZero(tangent) ? normalised(x * length) : normalised(tangent);
    return instance;
  };

  // A second stream in step with the first, so that a box built at the current pose gets the same
  // random values as its instance at the rest pose. Branches that build no second instance copy
  // the stream to keep the two level.
  PcgStream restRandoms = randoms;
  for (auto [u, r2] : parameters) {
    const bool dropped = !std::isfinite(u) || u < 0 || u > 1;
    // Dropped ones are still built, so the streams advance; a parameter of
    // exactly 1 stays the end point.
    if (dropped) u = u - std::floor(u);
    const float x = u * spline.length;
    // Finds the segment holding distance x among the running sums. With sums 0, 3, 7, x = 5 gives
    // segment 1 and t = 0.5, and x = 3 starts segment 1. The middle index never reaches the last
    // sum, so x = 7 stays in segment 1 with t = 1 and k + 1 stays in range.
    int32_t lo = 0, hi = static_cast<int32_t>(cumulative.size()) - 1, at = -1;
    while (hi - lo > 1) {
      const int32_t mid = (lo + hi) / 2;
      if (x < cumulative[static_cast<size_t>(mid)]) {
        hi = mid;
      } else if (x > cumulative[static_cast<size_t>(mid)]) {
        lo = mid;
      } else {
        at = mid;
        break;
      }
    }
    const int32_t k = at >= 0 ? at : lo;
    const float span = cumulative[static_cast<size_t>(k) + 1] - cumulative[static_cast<size_t>(k)];
    // A segment of no length is its start point.
    const float t = span > 0 ? (x - cumulative[static_cast<size_t>(k)]) / span : 0.0f;
    const SplineSegment& segment = segments_[static_cast<size_t>(spline.firstSegment + k)];
    const InstanceData instance =
        build(segment.samplingStart, segment.samplingEnd, segment.frameNormal, t, r2, randoms);
    Optional<OrientedBoundingBox> box;
    if (config.avoidCollisions()) {
      if (spline.hasRestPose) {
        box = core_.computeInstanceBox(
            build(segment.currentStart, segment.currentEnd, segment.frameNormal, t, r2, restRandoms));
      } else {
        restRandoms = randoms;
        box = core_.computeInstanceBox(instance);
      }
    } else {
      restRandoms = randoms;
    }
    // Skipped only after both streams have moved on; a dropped one adds neither an instance nor a
    // box, so a spline can yield fewer than its count.
    if (dropped) continue;
    instances.push_back(instance);
    if (box) boxes.push_back(*box);
  }
}

}  // namespace Harnel::Scatter
