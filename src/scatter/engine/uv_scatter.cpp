// Grid scattering in UV space: each target's pattern walked in batches of
// one 1000-point work item per worker, every point mapped onto the
// triangles whose UV triangles hold it; slots are merged in order, so the
// result is pattern order whatever the number of workers.
#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <utility>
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

// The u extent of the triangle `t` within the strip v0 <= v <= v1; empty
// (lo > hi) when they do not meet.
struct UvSpan {
  double lo = INFINITY, hi = -INFINITY;
  bool empty() const { return lo > hi; }
};
UvSpan spanInStrip(const std::array<std::array<double, 2>, 3>& t, double v0, double v1) {
  UvSpan span;
  const auto take = [&](double u) { span = {std::min(span.lo, u), std::max(span.hi, u)}; };
  for (size_t i = 0; i < 3; ++i) {
    const auto& a = t[i];
    const auto& b = t[(i + 1) % 3];
    if (a[1] >= v0 && a[1] <= v1) take(a[0]);
    for (const double v : {v0, v1}) {
      if ((a[1] - v) * (b[1] - v) < 0) take(a[0] + (b[0] - a[0]) * (v - a[1]) / (b[1] - a[1]));
    }
  }
  return span;
}

// The triangle of the points whose barycentric weights in `t` are all at
// least `w` (w < 1/3; a negative w grows the triangle).
std::array<std::array<double, 2>, 3> weightTriangle(const std::array<Vector2, 3>& t, double w) {
  std::array<std::array<double, 2>, 3> out{};
  for (size_t i = 0; i < 3; ++i) {
    const Vector2 a = t[i], b = t[(i + 1) % 3], c = t[(i + 2) % 3];
    out[i] = {(1 - 2 * w) * a.x + w * (b.x + c.x), (1 - 2 * w) * a.y + w * (b.y + c.y)};
  }
  return out;
}

// The stretches of one axis on which `wrapToTile` shifts by one amount:
// [lo, hi) and the shift.
struct WrapPiece {
  double lo, hi, shift;
};
std::vector<WrapPiece> wrapPieces(double from, double to, float spacing, float tile) {
  const double period = static_cast<double>(std::round((tile - 0.33f * spacing) / spacing) + 1) * spacing;
  std::vector<WrapPiece> pieces;
  if (from < 0) {
    // Below 0 a point moves up by whole periods, n = trunc((t - x) / period).
    for (auto n = static_cast<int64_t>(std::trunc((tile - from) / period)); n >= 0; --n) {
      const double lo = std::max(from, tile - static_cast<double>(n + 1) * period);
      const double hi = std::min(0.0, tile - static_cast<double>(n) * period);
      if (lo > to) break;
      if (lo < hi) pieces.push_back({lo, hi, static_cast<double>(n) * period});
    }
  }
  // From 0 on it keeps its place within the tile and the gap after it, and
  // moves down by whole periods beyond.
  for (auto k = static_cast<int64_t>(std::floor(std::max(0.0, from) / period)); to >= 0; ++k) {
    const double lo = std::max({0.0, from, static_cast<double>(k) * period});
    const double hi = static_cast<double>(k + 1) * period;
    if (lo > to) break;
    pieces.push_back({lo, hi, -static_cast<double>(k) * period});
  }
  return pieces;
}

// One run of a pattern row's points, equally spaced: local point i is at
// u0 + i step and is pattern point first + i stride.
struct PatternRun {
  int64_t first, stride, count;
  double u0, step;
};

// The rows of a pattern in `tile`, each as its runs. Rows alternate
// between two kinds (the same for a grid), so the first two rows, walked,
// give every row's points; a honeycomb row's gaps alternate, so it is two
// runs of every other point.
std::vector<std::vector<PatternRun>> patternRows(UvPattern kind, Vector2 s, Vector2 tile) {
  std::array<std::vector<float>, 2> pair;
  const std::unique_ptr<PatternIterator> walk = createPatternIterator(kind, tile, s, 0);
  float rowV = 0;
  size_t row = 0;
  for (Vector2 p = walk->next(); p.x != PatternIterator::kEnd; p = walk->next()) {
    if (p.y != rowV && ++row == pair.size()) break;
    rowV = p.y;
    pair[row].push_back(p.x);
  }
  const auto rows = static_cast<int64_t>(std::floor((double{tile.y} + 0.05 * s.y) / s.y)) + 1;
  const auto evenCount = static_cast<int64_t>(pair[0].size()), oddCount = static_cast<int64_t>(pair[1].size());
  const bool alternating = kind == UvPattern::HexagonalGrid;
  std::vector<std::vector<PatternRun>> out;
  out.reserve(static_cast<size_t>(rows));
  for (int64_t r = 0; r < rows; ++r) {
    const std::vector<float>& points = pair[static_cast<size_t>(r % 2)];
    const auto n = static_cast<int64_t>(points.size());
    const int64_t first = r / 2 * (evenCount + oddCount) + (r % 2) * evenCount;
    std::vector<PatternRun>& runs = out.emplace_back();
    if (!alternating) {
      if (n > 0) runs.push_back({first, 1, n, points[0], double{s.x}});
      continue;
    }
    if (n > 0) runs.push_back({first, 2, (n + 1) / 2, points[0], 3.0 * s.x});
    if (n > 1) runs.push_back({first + 1, 2, n / 2, points[1], 3.0 * s.x});
  }
  return out;
}

// The instances a whole pattern places on a layout. Each row is counted by
// its runs: the points whose reach (the jitter's and the rounding's)
// stays wholly inside a triangle, away from its edges and from the places
// where wrapping jumps, count one instance for it without being visited;
// the points near an edge or a jump are placed one by one by `placed`
// (pattern point number in, instances out), which runs the generation's
// own tests. `reach` is the jitter's largest move.
int64_t countPatternInstances(const UvLayout& layout, UvPattern kind, Vector2 reach, Vector2 move, float objectArea,
                              const std::function<int64_t(int64_t)>& placed) {
  const Vector2 s = layout.spacing, tile = layout.tile;
  const float skipArea = (tile.x * tile.y / objectArea) * 1e-6f;
  // How far single-precision arithmetic moves a point from its place: a
  // work item's walk of up to 1000 steps, each rounded, then the move and
  // the wrapping.
  const double roundU = 7e-5 * (double{tile.x} + std::fabs(move.x) + s.x);
  const double roundV = 7e-5 * (double{tile.y} + std::fabs(move.y) + s.y);
  const double reachU = reach.x + roundU, reachV = reach.y + roundV;
  double scale = 0;
  for (const auto& t : layout.triangles)
    for (const Vector2& c : t) scale = std::max({scale, std::fabs(double{c.x}), std::fabs(double{c.y})});
  scale = std::max({scale, double{tile.x}, double{tile.y}}) + s.x + s.y;
  struct Prepared {
    std::array<std::array<double, 2>, 3> inner, outer;
    bool anyInner;
    double low, high;  // the outer triangle's v extent
  };
  // Triangles the generation skips place nothing.
  std::vector<Prepared> prepared;
  for (const auto& [ta, tb, tc] : layout.triangles) {
    const float area2 = std::fabs(cross2(uvMinus(tc, ta), uvMinus(tb, ta)));
    if (area2 <= skipArea) continue;
    // What single-precision weights are off by (a few roundings of the
    // products of coordinates), and what the generation's test lets through
    // beyond the edges. A triangle whose weights' rounding could fail a
    // point inside it has every point of its reach placed.
    const double noise = 8.0 * 0x1p-24 * scale * scale / area2;
    const double tolerance = area2 >= 2 ? 1e-6 : 2e-6 / area2;
    Prepared& t = prepared.emplace_back();
    t.inner = weightTriangle({ta, tb, tc}, 1e-4 + noise + 1e-6);
    t.outer = weightTriangle({ta, tb, tc}, -(0.5 * tolerance + noise + 1e-6));
    t.anyInner = noise < 0.5 * tolerance;
    t.low = std::min({t.outer[0][1], t.outer[1][1], t.outer[2][1]});
    t.high = std::max({t.outer[0][1], t.outer[1][1], t.outer[2][1]});
  }
  // By their lowest v, so that a row looks only at the triangles its strip
  // can meet.
  std::sort(prepared.begin(), prepared.end(), [](const Prepared& a, const Prepared& b) { return a.low < b.low; });
  double tallest = 0;
  for (const Prepared& t : prepared) tallest = std::max(tallest, t.high - t.low);
  int64_t total = 0;
  std::vector<int64_t> visit;
  for (const std::vector<PatternRun>& row : patternRows(kind, s, tile)) {
    for (const PatternRun& run : row) {
      if (run.count <= 0) continue;
      visit.clear();
      const auto visitRange = [&](int64_t from, int64_t to) {
        for (int64_t i = std::max<int64_t>(from, 0); i <= std::min(to, run.count - 1); ++i) visit.push_back(i);
      };
      const auto firstAtOrAbove = [&](double x) {
        return static_cast<int64_t>(std::ceil((x - run.u0 - move.x) / run.step));
      };
      const auto lastAtOrBelow = [&](double x) {
        return static_cast<int64_t>(std::floor((x - run.u0 - move.x) / run.step));
      };
      // The row's v as its first point has it.
      const std::unique_ptr<PatternIterator> at = createPatternIterator(kind, tile, s, run.first);
      const double y = double{at->next().y} + move.y;
      const std::vector<WrapPiece> rowPieces = wrapPieces(y - reachV, y + reachV, s.y, tile.y);
      if (rowPieces.size() != 1 || y - reachV < rowPieces[0].lo || y + reachV >= rowPieces[0].hi) {
        // The row's reach meets a jump of the wrapping: every point is placed.
        visitRange(0, run.count - 1);
      } else {
        const double v0 = y - reachV + rowPieces[0].shift, v1 = y + reachV + rowPieces[0].shift;
        const double x0 = run.u0 + move.x, x1 = x0 + static_cast<double>(run.count - 1) * run.step;
        // The runs of points whose reach lies inside a triangle, first to last.
        std::vector<std::pair<int64_t, int64_t>> inside;
        for (const WrapPiece& piece : wrapPieces(x0 - reachU, x1 + reachU, s.x, tile.x)) {
          // Points whose reach crosses a jump are placed.
          visitRange(firstAtOrAbove(piece.lo - reachU), lastAtOrBelow(piece.lo + reachU));
          visitRange(firstAtOrAbove(piece.hi - reachU), lastAtOrBelow(piece.hi + reachU));
          const auto begin = std::lower_bound(prepared.begin(), prepared.end(), v0 - tallest,
                                              [](const Prepared& t, double v) { return t.low < v; });
          for (auto candidate = begin; candidate != prepared.end() && candidate->low <= v1; ++candidate) {
            const Prepared& t = *candidate;
            if (t.high < v0) continue;
            const UvSpan outer = spanInStrip(t.outer, v0, v1);
            if (outer.empty()) continue;
            const UvSpan inner0 = spanInStrip(t.inner, v0, v0), inner1 = spanInStrip(t.inner, v1, v1);
            const double innerLo = std::max(inner0.lo, inner1.lo) + reachU - piece.shift;
            const double innerHi = std::min(inner0.hi, inner1.hi) - reachU - piece.shift;
            const double outerLo = std::max(outer.lo - reachU - piece.shift, piece.lo);
            const double outerHi = std::min(outer.hi + reachU - piece.shift, piece.hi);
            if (!t.anyInner || innerLo > innerHi) {
              visitRange(firstAtOrAbove(outerLo), lastAtOrBelow(outerHi));
              continue;
            }
            visitRange(firstAtOrAbove(outerLo), lastAtOrBelow(innerLo));
            visitRange(firstAtOrAbove(innerHi), lastAtOrBelow(outerHi));
            inside.emplace_back(std::max<int64_t>(firstAtOrAbove(std::max(innerLo, piece.lo + reachU)), 0),
                                std::min(lastAtOrBelow(std::min(innerHi, piece.hi - reachU)), run.count - 1));
          }
        }
        std::sort(visit.begin(), visit.end());
        visit.erase(std::unique(visit.begin(), visit.end()), visit.end());
        // The points left inside triangles count one instance each.
        for (const auto& [from, to] : inside) {
          if (from > to) continue;
          const auto visited =
              std::upper_bound(visit.begin(), visit.end(), to) - std::lower_bound(visit.begin(), visit.end(), from);
          total += to - from + 1 - visited;
        }
      }
      for (const int64_t i : visit) total += placed(run.first + i * run.stride);
    }
  }
  return total;
}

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
  // What the pattern asks for: the instances each target's whole pattern
  // places, whether the budget cut it or it was not reached.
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

    // A pattern point moved by its two jitter draws, the offset and the
    // layout's shift, brought back into the tile.
    const auto movedPoint = [&](Vector2 p, float j1, float j2) {
      const Vector2 q{2 * uv.jitter.x * uv.jitter.x * s.x * (j1 - 0.5f) + p.x + move.x,
                      2 * uv.jitter.y * uv.jitter.y * s.y * (j2 - 0.5f) + p.y + move.y};
      return Vector2{wrapToTile(q.x, s.x, tile.x), wrapToTile(q.y, s.y, tile.y)};
    };
    // Calls onInstance (triangle index, weights) for every instance the
    // point `q` places: once for each UV triangle holding it, seam points
    // once for the triangles meeting there; the count of them.
    const auto visitInstances = [&](Vector2 q, const auto& onInstance) {
      int64_t placed = 0;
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
        ++placed;
        onInstance(t, wa, wb, wc);
      }
      return placed;
    };

    // One pattern point of this target into `slot`.
    const auto processPoint = [&](Vector2 q, PcgStream& a, UvSlot& slot) {
      float r[11];
      for (float& value : r) value = a.nextUnit();
      visitInstances(q, [&](int32_t t, float wa, float wb, float wc) {
        const DistributionTriangle& triangle = triangles_[static_cast<size_t>(t)];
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
      });
    };
    // What the whole pattern places on this target, uncut.
    const auto asked = [&] {
      // A point is where its work item's walk puts it: the walk goes on
      // from the last point asked for while it stays in the same item.
      std::unique_ptr<PatternIterator> walk;
      int64_t walkItem = -1, walked = 0;
      Vector2 p{};
      const auto placed = [&](int64_t index) -> int64_t {
        const int64_t item = index / kPointsPerItem * kPointsPerItem;
        if (item != walkItem || walked > index) {
          walk = createPatternIterator(uv.pattern, tile, s, item);
          walkItem = item;
          walked = item;
          p = {};
        }
        for (; walked <= index && p.x != PatternIterator::kEnd; ++walked) p = walk->next();
        if (p.x == PatternIterator::kEnd) return 0;
        PcgStream b{static_cast<uint64_t>(static_cast<int64_t>(config.seed) + 667), 1};
        b.advance(static_cast<uint64_t>(index) * 2);
        const float j1 = b.nextUnit(), j2 = b.nextUnit();
        return visitInstances(movedPoint(p, j1, j2), [](int32_t, float, float, float) {});
      };
      const Vector2 reach{uv.jitter.x * uv.jitter.x * s.x, uv.jitter.y * uv.jitter.y * s.y};
      return countPatternInstances(layout, uv.pattern, reach, move, object.area, placed);
    };
    if (budget <= 0) {
      requestedCount_ += asked();
      continue;
    }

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
          processPoint(movedPoint(p, j1, j2), a, slot);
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
        requestedCount_ += asked();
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
