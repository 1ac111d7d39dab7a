// Grid scattering in UV space: each target's pattern walked in batches of
// one 1000-point work item per worker, every point mapped onto the
// triangles whose UV triangles hold it; slots are merged in order, so the
// result is pattern order whatever the number of workers.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "harnel/bvh.h"
#include "harnel/scheduler.h"
#include "harnel/trace.h"
#include "scatter/engine/mesh_scatter.h"
#include "scatter/engine/random_streams.h"
#include "scatter/engine/scatter_core.h"
#include "scatter/engine/scatter_library.h"
#include "scatter/engine/uv_patterns.h"
#include "scatter/engine/vector_helpers.h"

namespace Harnel::Scatter {

namespace {

constexpr int64_t kPointsPerItem = 1000;

float cross2(Vector2 a, Vector2 b) { return a.x * b.y - a.y * b.x; }
Vector2 uvMinus(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }

// x - trunc(x).
float frac(float x) { return x - std::trunc(x); }

// One worker's output of a batch, on cache lines of its own.
struct alignas(64) UvSlot {
  std::vector<InstanceData> instances;
  std::vector<OrientedBoundingBox> boxes;
  bool done = false;
};

// The prepared UV layout of one target.
struct UvLayout {
  std::vector<std::array<Vector2, 3>> triangles;
  Bvh<2> hierarchy;
  Vector2 shift;  // uvMinus the layout's minimum
  Vector2 tile;
  Vector2 spacing;
};

}  // namespace

void MeshScatter::generateUvGrid(std::span<const DistributionObjectInput> inputs, int32_t limit,
                                 Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) {
  const Detail::TraceElapsedTime timing("ScatterCore/MeshScatter", "Harnel::Scatter::MeshScatter::generateUvGrid");
  remainingLimit_ = limit;
  for (const DistributionObjectInput& input : inputs) addTarget(input);
  if (canGenerate()) scatterUvw(instances, boxes);
}

void MeshScatter::scatterUvw(Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) {
  instances.clear();
  boxes.clear();
  const CachedConfig& config = core_.config();
  const UvScatteringCachedConfig uv = config.uv.value_or(UvScatteringCachedConfig{});
  const DependentConfig& dependent = core_.dependentConfig();
  const TransformMaps maps{{&dependent.translationTexture, &dependent.rotationTexture, &dependent.scaleTexture}};
  int64_t budget = remainingLimit_;
  const int32_t workers = std::max(1, core_.scheduler().parallelWorkerThreadsCount());
  // What the pattern asks for: the instances of each target walked to its
  // end, and for a target cut by the budget (or not reached) its pattern's
  // points times the share of its tile its UV triangles cover.
  requestedCount_ = 0;

  for (size_t objectIndex = 0; objectIndex < objects_.size(); ++objectIndex) {
    const DistributionObject& object = objects_[objectIndex];
    UvLayout layout;
    Vector2 low{INFINITY, INFINITY}, high{-INFINITY, -INFINITY};
    for (int32_t t = object.firstTriangle; t < object.firstTriangle + object.triangleCount; ++t) {
      const DistributionTriangle& triangle = triangles_[static_cast<size_t>(t)];
      const size_t channel = static_cast<size_t>(uv.mapChannel) < triangle.channels.size()
                                 ? static_cast<size_t>(uv.mapChannel)
                                 : 1;
      std::array<Vector2, 3> corners{};
      if (channel < triangle.channels.size()) {
        for (size_t k = 0; k < 3; ++k) corners[k] = {triangle.channels[channel][k].x, triangle.channels[channel][k].y};
      }
      for (const Vector2& c : corners) {
        low = {std::min(low.x, c.x), std::min(low.y, c.y)};
        high = {std::max(high.x, c.x), std::max(high.y, c.y)};
      }
      layout.triangles.push_back(corners);
    }
    if (layout.triangles.empty()) continue;
    layout.shift = {-low.x, -low.y};
    layout.spacing = {uv.spacing.x * 0.999999f, uv.spacing.y * 0.999999f};
    layout.tile = computePatternTile(uv.pattern, layout.spacing, uvMinus(high, low));
    // A target too small for one tile ends the whole generation.
    if (std::fabs(layout.tile.x * layout.tile.y) <= 1e-6f) return;
    const auto asked = [&] {
      double covered = 0;
      for (const auto& [ta, tb, tc] : layout.triangles) covered += 0.5 * std::fabs(cross2(uvMinus(tc, ta), uvMinus(tb, ta)));
      const double points = static_cast<double>(patternPointCount(uv.pattern, layout.spacing, layout.tile));
      return static_cast<int64_t>(std::min(1e18, points * covered / (double{layout.tile.x} * layout.tile.y)));
    };
    if (budget <= 0) {
      requestedCount_ += asked();
      continue;
    }
    std::vector<Bvh<2>::Box> uvBoxes;
    for (auto& corners : layout.triangles) {
      Bvh<2>::Box box = Bvh<2>::Box::empty();
      for (Vector2& c : corners) {
        c = uvMinus(c, low);
        box.extend({{c.x, c.y}, {c.x, c.y}});
      }
      uvBoxes.push_back(box);
    }
    layout.hierarchy.build(uvBoxes, 4);

    const Vector2 s = layout.spacing, tile = layout.tile;
    const float columns = std::trunc(tile.x / s.x) + 1, rows = std::trunc(tile.y / s.y) + 1;
    const Vector2 move{(std::fmod(std::trunc(uv.offset.x), columns) + frac(uv.offset.x)) * s.x +
                           std::fmod(std::trunc(layout.shift.x), columns) + frac(layout.shift.x),
                       (std::fmod(std::trunc(uv.offset.y), rows) + frac(uv.offset.y)) * s.y +
                           std::fmod(std::trunc(layout.shift.y), rows) + frac(layout.shift.y)};
    const float skipArea = (tile.x * tile.y / object.area) * 1e-6f;

    // One pattern point of this target into `slot`; `accepted` is the
    // point's list of kept seam triangles.
    const auto processPoint = [&](Vector2 q, PcgStream& a, UvSlot& slot) {
      float r[11];
      for (float& value : r) value = a.nextUnit();
      std::vector<int32_t> seams;
      for (const int32_t local : layout.hierarchy.getContainingRecords({q.x, q.y})) {
        const auto& [ta, tb, tc] = layout.triangles[static_cast<size_t>(local)];
        const float area2 = std::fabs(cross2(uvMinus(tc, ta), uvMinus(tb, ta)));
        if (area2 <= skipArea) continue;
        const float wa = std::fabs(cross2(uvMinus(tc, q), uvMinus(tb, q))) / area2;
        const float wb = std::fabs(cross2(uvMinus(ta, q), uvMinus(tc, q))) / area2;
        const float wc = std::fabs(cross2(uvMinus(tb, q), uvMinus(ta, q))) / area2;
        if (std::fabs(wa + wb + wc - 1) > (area2 >= 2 ? 1e-6f : 2e-6f / area2)) continue;
        const int32_t t = object.firstTriangle + local;
        const DistributionTriangle& triangle = triangles_[static_cast<size_t>(t)];
        if (std::fabs(wa) <= 1e-4f || std::fabs(wb) <= 1e-4f || std::fabs(wc) <= 1e-4f) {
          const float weights[3] = {wa, wb, wc};
          bool seen = false;
          for (const int32_t earlier : seams) {
            const auto& other = triangles_[static_cast<size_t>(earlier)].samplingGeometry.positions;
            bool all = true;
            for (size_t k = 0; k < 3 && all; ++k) {
              if (weights[k] <= 1e-4f) continue;
              const Pos p = triangle.samplingGeometry.positions[k];
              all = std::any_of(other.begin(), other.end(), [&](const Pos& o) {
                return std::fabs(o.x - p.x) <= 1e-6f && std::fabs(o.y - p.y) <= 1e-6f && std::fabs(o.z - p.z) <= 1e-6f;
              });
            }
            seen = seen || all;
          }
          if (seen) continue;
          seams.push_back(t);
        }
        const auto build = [&](const TriangleGeometry& g, InstanceData& out, const ShadeContext* maps3) {
          const float w2 = 1 - wa - wb;
          out.position = g.positions[0] * wa + g.positions[1] * wb + g.positions[2] * w2;
          out.normal = normalised(g.normals[0] * wa + g.normals[1] * wb + g.normals[2] * w2);
          out.tangent = normalised(g.tangents[0] * wa + g.tangents[1] * wb + g.tangents[2] * w2);
          if (!maps3) return;
          ShadeContext context = *maps3;
          context.triangle = &triangle;
          context.position = out.position;
          context.normal = out.normal;
          for (const auto& c : triangle.channels) context.uvw.push_back(c[0] * wa + c[1] * wb + c[2] * w2);
          maps.read(context, out.translationMapValue, out.rotationMapValue, out.scaleMapValue);
        };
        InstanceData& instance = slot.instances.emplace_back();
        build(triangle.samplingGeometry, instance, &object.samplingContext);
        instance.targetIndex = static_cast<int32_t>(objectIndex);
        instance.surfacePoint = TrianglePoint{t, wb, wc};
        instance.scaleRandom = {r[1], r[2], r[3]};
        instance.translationRandom = {r[4], r[5], r[6]};
        instance.rotationRandom = {r[7], r[8], r[9]};
        instance.modelIndex = core_.pickModel(r[10]);
        if (config.avoidCollisions()) {
          if (!object.hasRestPose) {
            slot.boxes.push_back(core_.computeInstanceBox(instance));
          } else {
            InstanceData current = instance;
            build(triangle.currentGeometry, current, nullptr);
            slot.boxes.push_back(core_.computeInstanceBox(current));
          }
        }
      }
    };

    std::vector<InstanceData> targetInstances;
    std::vector<OrientedBoundingBox> targetBoxes;
    for (int64_t batchStart = 0;; batchStart += kPointsPerItem * workers) {
      std::vector<UvSlot> slots(static_cast<size_t>(workers));
      std::vector<int32_t> freeSlots;
      for (int32_t k = workers - 1; k >= 0; --k) freeSlots.push_back(k);
      std::mutex slotsMutex;
      const auto body = [&] {
        int32_t k = 0;
        {
          const std::lock_guard<std::mutex> lock(slotsMutex);
          k = freeSlots.back();
          freeSlots.pop_back();
        }
        UvSlot& slot = slots[static_cast<size_t>(k)];
        const int64_t first = batchStart + kPointsPerItem * k;
        const std::unique_ptr<PatternIterator> it = createPatternIterator(uv.pattern, tile, s, first);
        PcgStream a{static_cast<uint64_t>(static_cast<int64_t>(config.seed) + 7735), 1};
        a.advance(static_cast<uint64_t>(first) * 11);
        PcgStream b{static_cast<uint64_t>(static_cast<int64_t>(config.seed) + 667), 1};
        b.advance(static_cast<uint64_t>(first) * 2);
        Vector2 p = it->next();
        for (int64_t n = 0; n < kPointsPerItem; ++n) {
          if (p.x == PatternIterator::kEnd) {
            slot.done = true;
            return;
          }
          const float j1 = b.nextUnit(), j2 = b.nextUnit();
          Vector2 q{2 * uv.jitter.x * uv.jitter.x * s.x * (j1 - 0.5f) + p.x + move.x,
                    2 * uv.jitter.y * uv.jitter.y * s.y * (j2 - 0.5f) + p.y + move.y};
          q = {wrapToTile(q.x, s.x, tile.x), wrapToTile(q.y, s.y, tile.y)};
          processPoint(q, a, slot);
          if (n + 1 < kPointsPerItem) p = it->next();
        }
      };
      asyncEvalMaxThreads(core_.scheduler(), body)->wait();
      bool allDone = true;
      for (UvSlot& slot : slots) {
        targetInstances.insert(targetInstances.end(), std::make_move_iterator(slot.instances.begin()),
                               std::make_move_iterator(slot.instances.end()));
        targetBoxes.insert(targetBoxes.end(), slot.boxes.begin(), slot.boxes.end());
        allDone = allDone && slot.done;
      }
      if (static_cast<int64_t>(targetInstances.size()) >= budget) {
        requestedCount_ += std::max(asked(), static_cast<int64_t>(targetInstances.size()));
        targetInstances.resize(static_cast<size_t>(budget));
        if (static_cast<int64_t>(targetBoxes.size()) > budget) targetBoxes.resize(static_cast<size_t>(budget));
        break;
      }
      if (allDone) {
        requestedCount_ += static_cast<int64_t>(targetInstances.size());
        break;
      }
    }
    budget -= static_cast<int64_t>(targetInstances.size());
    instances.reserve(
        estimateInstanceCount(instances.size() + static_cast<int32_t>(targetInstances.size()), core_));
    for (InstanceData& instance : targetInstances) instances.push(std::move(instance));
    if (config.avoidCollisions()) {
      for (const OrientedBoundingBox& box : targetBoxes) boxes.push(box);
    }
  }
}

}  // namespace Harnel::Scatter
