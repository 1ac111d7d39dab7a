/*
 * Turns target meshes into instance records, with a collision box for each record when collisions
 * are avoided. generateRandom drives the work: addTarget appends a target's triangles and running
 * weights, a density map may re-weight the triangles, the weights or a fixed amount give the
 * instance count, and scatterInstances hands index ranges to generateChunk. Targets, triangles and
 * running sums refer to each other by index, so they are complete before the workers read them.
 * generateRandom appends to what is there, so the caller must run clear between generations.
 */
#include "scatter/engine/mesh_scatter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "harnel/stop_exception.h"
#include "harnel/system.h"
#include "scatter/engine/vector_helpers.h"
#include "harnel/trace.h"
#include "scatter/engine/random_streams.h"
#include "scatter/engine/scatter_core.h"
#include "scatter/engine/scatter_library.h"

namespace Harnel::Scatter {

namespace {

// Triangles per work item when a target's triangles are prepared.
constexpr int64_t kTriangleGrain = 1024;

// The 3 by 3 part of `tm` only.
AffineTm meshLinearPart(const AffineTm& tm) {
  AffineTm m = tm;
  for (auto& row : m.rows) row[3] = 0;
  return m;
}

// Normals go through the inverse transpose.
Dir transformNormal(const AffineTm& inverseLinear, Dir n) {
  // The indices are swapped, which reads the transpose. With x scaled by 2 the inverse holds 0.5,
  // so (1, 1, 0) becomes (0.5, 1, 0) before normalising and stays perpendicular to the stretched
  // surface.
  return normalised({inverseLinear.rows[0][0] * n.x + inverseLinear.rows[1][0] * n.y + inverseLinear.rows[2][0] * n.z,
                     inverseLinear.rows[0][1] * n.x + inverseLinear.rows[1][1] * n.y + inverseLinear.rows[2][1] * n.z,
                     inverseLinear.rows[0][2] * n.x + inverseLinear.rows[1][2] * n.y + inverseLinear.rows[2][2] * n.z});
}

TriangleGeometry toWorld(const TriangleGeometry& local, const AffineTm& tm, const AffineTm& inverseLinear) {
  TriangleGeometry world;
  for (size_t k = 0; k < 3; ++k) {
    world.positions[k] = tm.transformPoint(local.positions[k]);
    world.normals[k] = transformNormal(inverseLinear, local.normals[k]);
    world.tangents[k] = transformNormal(inverseLinear, local.tangents[k]);
  }
  return world;
}

// The bounds are inverted so that the first grow sets both of them. A box that is never grown
// keeps its infinities, and callers have to deal with that case.
Box3 emptyBox() {
  constexpr float inf = std::numeric_limits<float>::infinity();
  return {{inf, inf, inf}, {-inf, -inf, -inf}};
}

void grow(Box3& box, Pos p) {
  for (int a = 0; a < 3; ++a) {
    box.min[a] = std::min(box.min[a], p[a]);
    box.max[a] = std::max(box.max[a], p[a]);
  }
}

float rowLength(const AffineTm& tm, int r) {
  return std::sqrt(tm.rows[r][0] * tm.rows[r][0] + tm.rows[r][1] * tm.rows[r][1] + tm.rows[r][2] * tm.rows[r][2]);
}

// The sample of the instance sequence at one Halton index.
struct SequenceSample {
  // Surface modes use a for the model, d for the triangle and b, c for the point in it. Volume
  // mode uses a for the model, b for the target and c, d, e for the point in its box.
  float a, b, c, d, e;
};

// Uses up one Halton index and one draw of `positions` per call. generateChunk jumps both ahead by
// its start index on that basis, so a second draw here would make results depend on the chunking.
SequenceSample nextSample(uint64_t& haltonIndex, PcgStream& positions) {
  SequenceSample s{radicalInverse(haltonIndex, 2), radicalInverse(haltonIndex, 3), radicalInverse(haltonIndex, 5),
                   positions.nextUnit(), radicalInverse(haltonIndex, 11)};
  ++haltonIndex;
  return s;
}

// The first index whose running sum exceeds x.
int32_t upperBound(const std::vector<float>& cdf, float x) {
  // With sums {1, 1, 3}, x = 0.5 gives 0 and x = 1 gives 2, stepping over the entry of zero
  // weight. x = 3 finds the end and is clamped to 2, which covers a product rounded up to the
  // total. An empty list gives -1, so callers rule that out first.
  const auto found = std::upper_bound(cdf.begin(), cdf.end(), x) - cdf.begin();
  return static_cast<int32_t>(std::min<ptrdiff_t>(found, static_cast<ptrdiff_t>(cdf.size()) - 1));
}

}  // namespace

TriangleSample samplePointOnTriangle(const TriangleGeometry& g, const std::vector<std::array<Dir, 3>>& channels,
                                     float s1, float s2) {
  // The square root spreads points evenly by area; without it they would crowd towards vertex 2.
  // For s1 = 0.25 and s2 = 0.5, r is 0.5 and the weights of vertices 0, 1 and 2 are 0.25, 0.25 and
  // 0.5.
  const float r = std::sqrt(s1);
  TriangleSample out;
  out.w1 = s2 * r;
  out.w2 = 1 - r;
  const float w0 = 1 - out.w1 - out.w2;
  const auto& p = g.positions;
  out.position = p[0] + (p[1] - p[0]) * out.w1 + (p[2] - p[0]) * out.w2;
  out.normal = normalised(g.normals[0] * w0 + g.normals[1] * out.w1 + g.normals[2] * out.w2);
  out.tangent = normalised(g.tangents[0] * w0 + g.tangents[1] * out.w1 + g.tangents[2] * out.w2);
  out.channels.reserve(channels.size());
  for (const auto& c : channels) out.channels.push_back(c[0] * w0 + c[1] * out.w1 + c[2] * out.w2);
  return out;
}

// The lists must be emptied together: triangles hold indices into objects_, and areaCdf_ has one
// entry per triangle.
void MeshScatter::clear() {
  objects_.clear();
  triangles_.clear();
  areaCdf_.clear();
  remainingLimit_ = 0;
  instanceCount_ = 0;
  requestedCount_ = 0;
  totalArea_ = 0;
  totalLocalVolume_ = 0;
}

// Targets must be added one after another, because the running area and volume sums continue from
// the previous target.
void MeshScatter::addTarget(const DistributionObjectInput& input) {
  const AffineTm inverseLinear = meshLinearPart(input.transform).inverse();
  // This reference stays valid to the end of the method, since nothing below adds to objects_.
  DistributionObject& o = objects_.emplace_back();
  o.handle = input.handle;
  o.frame = input.transform;
  o.inverseFrame = input.transform.inverse();
  // Must be read before triangles_ grows. Targets of 10 and 5 triangles start at 0 and 10.
  o.firstTriangle = static_cast<int32_t>(triangles_.size());
  o.triangleCount = static_cast<int32_t>(input.triangles.size());
  o.densityMap = input.densityMap;
  o.diffuseMap = input.diffuseMap;
  o.referenceOffset = input.referenceOffset;
  o.localBox = emptyBox();
  const auto objectIndex = static_cast<int32_t>(objects_.size()) - 1;
  // Each triangle's own work (its normals' hash, world geometry and area)
  // runs on the workers for long lists; the running sums, the hash chain
  // and the box then run in triangle order, so every figure is the one a
  // single pass gives.
  const size_t first = triangles_.size();
  const size_t count = input.triangles.size();
  // Sized up front so that each work item writes its own slots and no worker can move the storage
  // under another.
  triangles_.resize(first + count);
  std::vector<uint64_t> normalHashes(count);
  std::vector<float> areas(count);
  const auto prepare = [&](int64_t begin, int64_t end) {
    for (auto k = static_cast<size_t>(begin); k < static_cast<size_t>(end); ++k) {
      const Triangle& t = input.triangles[k];
      // Each normal is padded to four floats, and the zeros are part of the hashed bytes, so
      // changing the layout changes the target's hash and with it the instance ids. The normals
      // are the local ones, so moving the target keeps its hash.
      float normals[12];
      for (size_t c = 0; c < 3; ++c) {
        const Dir n = t.geometry.normals[c];
        normals[4 * c] = n.x;
        normals[4 * c + 1] = n.y;
        normals[4 * c + 2] = n.z;
        normals[4 * c + 3] = 0;
      }
      normalHashes[k] = byteHash(normals, sizeof normals);
      DistributionTriangle& d = triangles_[first + k];
      d.currentGeometry = toWorld(t.geometry, input.transform, inverseLinear);
      // Both poses start out equal; setRestPose replaces the sampling one afterwards.
      d.samplingGeometry = d.currentGeometry;
      d.channels = t.channels;
      d.ids = t.ids;
      d.objectIndex = objectIndex;
      const auto& w = d.currentGeometry.positions;
      // Half the length of the cross product is the area: edges of 3 and 4 at a right angle give
      // 12, so 6. The order of the edges only flips the direction, which is not used.
      const Dir c = cross(w[2] - w[0], w[1] - w[0]);
      areas[k] = 0.5f * std::sqrt(dot(c, c));
    }
  };
  if (count > kTriangleGrain) {
    // The wait is needed before going on, as `prepare` holds references to locals and the loop
    // below reads what it wrote.
    parallelFor(core_.scheduler(), 0, static_cast<int64_t>(count), kTriangleGrain, prepare)->wait();
  } else {
    prepare(0, static_cast<int64_t>(count));
  }
  for (size_t k = 0; k < count; ++k) {
    o.hash = hashCombine(o.hash, normalHashes[k]);
    for (const Pos& p : input.triangles[k].geometry.positions) grow(o.localBox, p);
    DistributionTriangle& d = triangles_[first + k];
    d.weightedArea = areas[k] * input.weight;
    // The sums run on across targets. Areas 2 and 3 at weight 1, followed by a target of area 4 at
    // weight 0.5, give 2, 5, 7.
    areaCdf_.push_back((areaCdf_.empty() ? 0.0f : areaCdf_.back()) + d.weightedArea);
    totalArea_ += areas[k];
    o.area += areas[k];
  }
  // An ungrown box still holds infinities, which would otherwise flow into the volume.
  if (input.triangles.empty()) o.localBox = {};
  const Dir extent = o.localBox.max - o.localBox.min;
  const float localVolume = extent.x * extent.y * extent.z;
  // A box of 2 by 1 by 1 with weight 0.5 and a uniform scale of 2 gives 2 * 0.5 * 8 = 8. The
  // absolute value keeps the running sum from falling when the weight is negative.
  o.volume = std::fabs(localVolume * input.weight * rowLength(input.transform, 0) * rowLength(input.transform, 1) *
                       rowLength(input.transform, 2));
  o.volumeCdf = (objectIndex > 0 ? objects_[static_cast<size_t>(objectIndex) - 1].volumeCdf : 0.0f) + o.volume;
  totalLocalVolume_ += localVolume;
  o.currentContext = ShadeContext(o.frame, o.localBox, core_.upVector(), o.referenceOffset);
  o.samplingContext = o.currentContext;
  o.samplingBox = o.localBox;
  o.samplingFrame = o.frame;
  // Comes last because it overwrites the sampling fields set just above and needs the triangle
  // range.
  if (input.restPose) setRestPose(objectIndex, *input.restPose);
}

// Replaces the pose that points are placed on and leaves the current pose alone. The triangle
// weights are not recomputed, so triangles are still picked by their current area.
void MeshScatter::setRestPose(int32_t objectIndex, const RestPose& rest) {
  DistributionObject& o = objects_[static_cast<size_t>(objectIndex)];
  const int32_t n = std::min(static_cast<int32_t>(rest.triangles.size()), o.triangleCount);
  // An empty rest pose leaves hasRestPose false, and the target is sampled in its current pose.
  if (n < 1) return;
  o.samplingFrame = rest.transform;
  o.samplingBox = emptyBox();
  for (const TriangleGeometry& t : rest.triangles) {
    for (const Pos& p : t.positions) grow(o.samplingBox, p);
  }
  o.hasRestPose = true;
  const AffineTm inverseLinear = meshLinearPart(rest.transform).inverse();
  for (int32_t k = 0; k < n; ++k) {
    triangles_[static_cast<size_t>(o.firstTriangle + k)].samplingGeometry =
        toWorld(rest.triangles[static_cast<size_t>(k)], rest.transform, inverseLinear);
  }
  o.samplingContext = ShadeContext(rest.transform, o.samplingBox, core_.upVector(), o.referenceOffset);
}

// The last running sum is the total weight, so one comparison covers all targets. The emptiness
// tests come first because back() needs an element.
bool MeshScatter::canGenerate() const {
  if (!core_.hasPickableModel()) return false;
  switch (core_.config().scatteringMode) {
    case ScatteringMode::VolumeRandom:
      return !objects_.empty() && objects_.back().volumeCdf > 1e-6f;
    case ScatteringMode::SurfaceRandom:
    case ScatteringMode::SurfaceUvGrid:
      return !triangles_.empty() && areaCdf_.back() > 1e-6f;
    default:
      return false;
  }
}

void MeshScatter::generateRandom(std::span<const DistributionObjectInput> inputs, int32_t limit,
                                 Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) {
  const Detail::TraceElapsedTime timing("ScatterCore/MeshScatter", "Harnel::Scatter::MeshScatter::generateRandom");
  remainingLimit_ = limit;
  for (const DistributionObjectInput& input : inputs) addTarget(input);
  if (!canGenerate()) return;
  const CachedConfig& config = core_.config();
  // Alternative 0 of the amount is a count and alternative 1 a density. Without an amount the
  // count is 0.
  const ScatterAmount amount = config.amount.value_or(ScatterAmount{0});
  // Clamped before the cast, since converting a float outside the int32_t range is undefined. A
  // density of 2.5 over a measure of 3 gives 7, or 5 under a limit of 5.
  const auto byDensity = [&](float measure) {
    return static_cast<int32_t>(std::trunc(std::max(0.0f, std::min(std::get<1>(amount) * measure,
                                                                     static_cast<float>(limit)))));
  };
  const bool surface = config.scatteringMode == ScatteringMode::SurfaceRandom;
  if (surface && !triangles_.empty()) {
    const DistributionObject& first = objects_.front();
    if (first.densityMap.hasMap()) {
      const int32_t expected = amount.index() == 0 ? std::max(0, std::min(std::get<0>(amount), limit))
                                                   : byDensity(totalArea_);
      // Asks for twenty map samples per expected instance, so 1000 instances give a budget of
      // 20000. The product is formed in 64 bits because a large count would overflow 32.
      updateDistributionByDensityMap(static_cast<int32_t>(std::min<int64_t>(int64_t{expected} * 20, INT32_MAX)));
      // The map can bring the total down to nothing after canGenerate has passed, so it is tested
      // again. The negated comparison also turns away NaN.
      if (!(areaCdf_.back() > 1e-6f)) return;
    } else if (first.densityMap.color()[0] == 0) {
      return;
    }
  }
  // What the density asks for before the limit, for the message of a cut.
  const auto askedByDensity = [&](float measure) {
    // Unlike byDensity this ignores the limit; the cap of 1e18 keeps the cast within int64_t.
    return static_cast<int64_t>(std::min(std::max(0.0, double{std::get<1>(amount)} * measure), 1e18));
  };
  int32_t count = 0;
  if (amount.index() == 0) {
    count = std::get<0>(amount);
    requestedCount_ = std::max(0, count);
  } else if (surface) {
    // Read after the map update, so the density counts the area as the map has weighted it.
    const float area = areaCdf_.empty() ? 0.0f : areaCdf_.back();
    count = byDensity(area);
    requestedCount_ = askedByDensity(area);
  } else if (config.scatteringMode == ScatteringMode::VolumeRandom) {
    const float volume = objects_.empty() ? 0.0f : objects_.back().volumeCdf;
    count = byDensity(volume);
    requestedCount_ = askedByDensity(volume);
  } else {
    throwStopException("ScatterCore/MeshScatter", __LINE__);
  }
  instanceCount_ = std::max(0, std::min(count, limit));
  scatterInstances(instances, boxes);
}

void MeshScatter::scatterInstances(Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) {
  const Detail::TraceElapsedTime timing("ScatterCore/MeshScatter", "Harnel::Scatter::MeshScatter::scatterInstances",
                                        "Scatter: Generating");
  instances.clear();
  boxes.clear();
  instances.reserve(estimateInstanceCount(instanceCount_, core_));
  const bool withBoxes = core_.config().avoidCollisions();
  const int64_t workers = std::max(1, core_.scheduler().parallelWorkerThreadsCount());
  // Many more chunks than workers, so that a worker the system holds back
  // leaves the rest of its share to the others. Each chunk's streams start
  // at its first instance, so the records do not depend on the chunking.
  const int64_t chunks = workers == 1 ? 1 : std::max<int64_t>(1, std::min<int64_t>(instanceCount_ / 4096, workers * 16));
  // Rounded up so that the chunks cover the whole list. With 100000 instances and 8 workers there
  // are 24 chunks of 4167, the last one cut to 4159.
  const int64_t chunk = (instanceCount_ + chunks - 1) / chunks;
  // Each chunk builds its own records, so the long lists are first written
  // by the workers that fill them rather than by one thread up front.
  const auto run = [&](int64_t k) {
    const int64_t start = k * chunk;
    const int64_t end = std::min<int64_t>(start + chunk, instanceCount_);
    // With no instances there is one chunk of length 0, which ends here.
    if (end <= start) return;
    for (int64_t i = start; i < end; ++i) {
      ::new (static_cast<void*>(instances.data() + i)) InstanceData;
      if (withBoxes) ::new (static_cast<void*>(boxes.data() + i)) OrientedBoundingBox;
    }
    generateChunk(start, end - start, instances, boxes);
  };
  const auto build = [&](int32_t, int32_t) {
    // Before the workers first touch the lists: a few faults that each
    // clear a large page, where small ones would be hundreds of thousands
    // with the workers queueing on the kernel's page-list locks.
    adviseLargePages(instances.data(), sizeof(InstanceData) * static_cast<size_t>(instanceCount_));
    if (withBoxes) adviseLargePages(boxes.data(), sizeof(OrientedBoundingBox) * static_cast<size_t>(instanceCount_));
    if (chunks == 1) return run(0);
    parallelFor(core_.scheduler(), 0, chunks, 1, [&](int64_t begin, int64_t end) {
      for (int64_t k = begin; k < end; ++k) run(k);
    })->wait();
  };
  if (withBoxes) {
    // Nested so that the storage of both lists is there before `build` runs, because one pass
    // fills them together.
    boxes.growUnbuilt(instanceCount_, [&](int32_t, int32_t) { instances.growUnbuilt(instanceCount_, build); });
  } else {
    instances.growUnbuilt(instanceCount_, build);
  }
}

// Runs on several workers at once. It reads shared state and writes only the records from start to
// start + count.
void MeshScatter::generateChunk(int64_t start, int64_t count, Stack<InstanceData>& instances,
                                Stack<OrientedBoundingBox>& boxes) const {
  const CachedConfig& config = core_.config();
  const DependentConfig& dependent = core_.dependentConfig();
  XorShift64Star x{hashSeed(config.seed)};
  // The seed moves the sequence by up to 99999 places, and the added 1 avoids index 0, where each
  // radical inverse is 0. For a draw of 0.5 and start 4096 the first index is 54097.
  uint64_t haltonIndex = static_cast<uint64_t>(start) + static_cast<uint64_t>(unitFloat(x.next()) * 100000.0f) + 1;
  const uint32_t o2 = x.next();
  PcgStream positions{uint64_t{o2} + 2675, 2675};
  positions.advance(static_cast<uint64_t>(start));
  PcgStream randoms{static_cast<uint64_t>(static_cast<int64_t>(config.seed) + 1338), 1};
  // Each instance uses ten draws: one discarded and three triples. This factor must change with
  // the draws in the loop.
  randoms.advance(static_cast<uint64_t>(start) * 10);
  const bool volume = config.scatteringMode == ScatteringMode::VolumeRandom;
  std::vector<float> volumeCdf;
  if (volume) {
    for (const DistributionObject& o : objects_) volumeCdf.push_back(o.volumeCdf);
  }
  const TransformMaps maps{{&dependent.translationTexture, &dependent.rotationTexture, &dependent.scaleTexture}};

  for (int64_t i = start; i < start + count; ++i) {
    InstanceData& instance = instances[static_cast<int32_t>(i)];
    const SequenceSample s = nextSample(haltonIndex, positions);
    instance.modelIndex = core_.pickModel(s.a);
    float s1 = 0, s2 = 0;
    const DistributionObject* object = nullptr;
    const DistributionTriangle* triangle = nullptr;
    if (!volume) {
      const int32_t t = upperBound(areaCdf_, s.d * areaCdf_.back());
      triangle = &triangles_[static_cast<size_t>(t)];
      // A density map leaves a distribution inside the triangle, and the two numbers are then led
      // through it; otherwise they place the point directly.
      if (!triangle->density.cells.empty()) {
        const Vector2 cell = pickCell(triangle->density, s.b, s.c);
        s1 = cell.x;
        s2 = cell.y;
      } else {
        s1 = s.b;
        s2 = s.c;
      }
      const TriangleSample point = samplePointOnTriangle(triangle->samplingGeometry, triangle->channels, s1, s2);
      object = &objects_[static_cast<size_t>(triangle->objectIndex)];
      instance.targetIndex = triangle->objectIndex;
      // t counts over the triangles of all targets; firstTriangle turns it into an index within
      // one target.
      instance.surfacePoint = TrianglePoint{t, point.w1, point.w2};
      instance.position = point.position;
      instance.normal = point.normal;
      instance.tangent = point.tangent;
      if (maps.any()) {
        // Copied because the object's context is shared with the other workers.
        ShadeContext context = object->samplingContext;
        context.triangle = triangle;
        context.position = point.position;
        context.normal = point.normal;
        context.uvw = point.channels;
        maps.read(context, instance.translationMapValue, instance.rotationMapValue, instance.scaleMapValue);
      }
    } else {
      const int32_t o = upperBound(volumeCdf, s.b * volumeCdf.back());
      object = &objects_[static_cast<size_t>(o)];
      const Box3& box = object->samplingBox;
      const Pos local{box.min.x + (box.max.x - box.min.x) * s.c, box.min.y + (box.max.y - box.min.y) * s.d,
                      box.min.z + (box.max.z - box.min.z) * s.e};
      instance.targetIndex = o;
      instance.position = object->samplingFrame.transformPoint(local);
      instance.normal = normalised(object->samplingFrame.column(2));
      instance.tangent = normalised(object->samplingFrame.column(0));
    }
    // Discarded, but counted among the ten draws that the jump at the start assumes.
    randoms.next();
    instance.scaleRandom = drawTriple(randoms);
    instance.translationRandom = drawTriple(randoms);
    instance.rotationRandom = drawTriple(randoms);

    if (config.avoidCollisions()) {
      if (!object->hasRestPose) {
        boxes[static_cast<int32_t>(i)] = core_.computeInstanceBox(instance);
      } else {
        // The record keeps its rest-pose placement. The box is built from a copy placed at the
        // same sample numbers on the current pose, so collisions are judged where the target is
        // now.
        InstanceData current = instance;
        if (triangle) {
          const TriangleSample point = samplePointOnTriangle(triangle->currentGeometry, triangle->channels, s1, s2);
          current.position = point.position;
          current.normal = point.normal;
          current.tangent = point.tangent;
        } else {
          const Box3& box = object->localBox;
          const Pos local{box.min.x + (box.max.x - box.min.x) * s.c, box.min.y + (box.max.y - box.min.y) * s.d,
                          box.min.z + (box.max.z - box.min.z) * s.e};
          current.position = object->frame.transformPoint(local);
          current.normal = normalised(object->frame.column(2));
          current.tangent = normalised(object->frame.column(0));
        }
        boxes[static_cast<int32_t>(i)] = core_.computeInstanceBox(current);
      }
    }
  }
}

// Writes in place, so areaCdf_ must already have one entry per triangle.
void MeshScatter::rebuildAreaCdf() {
  float running = 0;
  for (size_t k = 0; k < triangles_.size(); ++k) {
    running += triangles_[k].weightedArea;
    areaCdf_[k] = running;
  }
}

void MeshScatter::updateDistributionByDensityMap(int32_t sampleBudget) {
  double total = 0;
  for (const DistributionTriangle& t : triangles_) total += t.weightedArea;
  // The arithmetic is unsigned so that large seeds wrap instead of overflowing.
  XorShift64Star x{hashSeed(static_cast<int32_t>(2u * static_cast<uint32_t>(core_.config().seed) - 578u))};
  const int32_t budget = std::min(sampleBudget, 5000000);
  const float perArea = static_cast<float>(std::max(budget, 10000) / total);
  std::vector<SharedPtr<Task>> tasks;
  tasks.reserve(triangles_.size());
  for (DistributionTriangle& triangle : triangles_) {
    // At least 50 samples are asked for, so n is 7 or more. A budget of 20000 over a total of 4
    // gives 5000 per unit, and a weight of 2 then gives a 100 by 100 grid. The weight is read
    // before the task starts, because the task rewrites it.
    const auto n = static_cast<int32_t>(std::sqrt(std::max(50.0f, perArea * triangle.weightedArea)));
    const DistributionObject& object = objects_[static_cast<size_t>(triangle.objectIndex)];
    // The stream is copied so that each task owns its position. The references hold because
    // neither list grows before the waits below.
    tasks.push_back(asyncEval(core_.scheduler(), [&triangle, &object, n, stream = x]() mutable {
      ShadeContext context = object.currentContext;
      std::vector<float> grid(static_cast<size_t>(n) * static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
          const float e = unitFloat(stream.next());
          const float f = unitFloat(stream.next());
          // One jittered sample falls in each grid cell: for n = 10, i = 3 and f = 0.5 the first
          // coordinate is 0.35.
          const TriangleSample point = samplePointOnTriangle(
              triangle.currentGeometry, triangle.channels, (static_cast<float>(i) + f) / static_cast<float>(n),
              (static_cast<float>(j) + e) / static_cast<float>(n));
          context.triangle = &triangle;
          context.position = point.position;
          context.normal = point.normal;
          context.uvw = point.channels;
          grid[static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j)] =
              object.densityMap.evaluateFloat(context);
        }
      }
      triangle.density.reset();
      const float mean = buildDensityCells(triangle.density, grid, n);
      triangle.weightedArea *= std::max(0.0f, mean);
    }));
    // Skips the two draws per cell that the task takes from its copy, so the next triangle starts
    // where this one ends, whatever order the tasks run in.
    for (int64_t k = 0; k < 2 * int64_t{n} * n; ++k) x.next();
  }
  // All weights must be final before they are summed again.
  for (const SharedPtr<Task>& task : tasks) task->wait();
  rebuildAreaCdf();
}

}  // namespace Harnel::Scatter
