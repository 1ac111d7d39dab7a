/*
 * Turns hair strands into the per-primitive lists of a procedural geometry, or points a geometry
 * at fur buffers that already exist. A strand of n vertices, n at least 2, gives n primitives: n -
 * 1 segment boxes, then one tip box; shorter strands give none. Boxes, position pairs and strand
 * indices are stored in this same order, so one primitive index addresses all three. A description
 * has to pass isValidHair before uploadHairGeometry, which indexes the strand lists without range
 * checks; computeStrandLengths does its own checks.
 */
#include "kldx/accel/hair_upload.h"

#include <algorithm>
#include <cmath>

namespace kldx {

namespace {

// `running` is the vertex total of the strands before this one; it is used only when strands are
// packed back to back.
int32_t firstVertexOf(const HairData& hair, size_t strand, int32_t running) {
  return hair.firstVertex.empty() ? running : hair.firstVertex[strand];
}

void growBox(HairBox& box, const HairBox& other) {
  for (int i = 0; i < 3; ++i) {
    box.min[i] = std::min(box.min[i], other.min[i]);
    box.max[i] = std::max(box.max[i], other.max[i]);
  }
}

HairBox unionOf(const HairBox& a, const HairBox& b) {
  HairBox box = a;
  growBox(box, b);
  return box;
}

template <class T>
void uploadHairList(BLASGeometry& geometry, int slot, const std::vector<RenderDevice*>& devices,
                    const std::vector<T>& values, int32_t stride) {
  // Counts elements of `stride` bytes rather than of T; an empty list gives 0, which empties the
  // slot's set.
  const auto count = static_cast<int32_t>(values.size() * sizeof(T) / static_cast<size_t>(stride));
  uploadGeometryBuffer(geometry.sets[static_cast<size_t>(slot)], devices, values.data(), count, stride,
                       geometry.name, geometrySlotSuffix(slot), false);
}

}  // namespace

// Builds two axes of length |d| perpendicular to d and bounds the four points p ± axis. For d =
// (0, 0, 2) the axes are (-2, 0, 0) and (0, -2, 0), so the box spans p ± 2 in x and y and is flat
// in z.
HairBox hairVertexBox(const KUtils::Vector& p, const KUtils::Vector& d) {
  const float r = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (d.x == 0 && d.y == 0 && d.z == 0) return {{p.x, p.y, p.z}, {p.x, p.y, p.z}};
  KUtils::Vector first;
  // Crosses d with the y or the z axis, whichever leaves the longer projection, so `len` does not
  // vanish for a d lying along one of them.
  if (d.x * d.x + d.y * d.y < d.x * d.x + d.z * d.z) {
    const float len = std::sqrt(d.x * d.x + d.z * d.z);
    first = {-d.z / len, 0, d.x / len};
  } else {
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    first = {d.y / len, -d.x / len, 0};
  }
  KUtils::Vector second{d.y * first.z - d.z * first.y, d.z * first.x - d.x * first.z, d.x * first.y - d.y * first.x};
  const float secondLength = std::sqrt(second.x * second.x + second.y * second.y + second.z * second.z);
  first = {first.x * r, first.y * r, first.z * r};
  second = {second.x / secondLength * r, second.y / secondLength * r, second.z / secondLength * r};
  HairBox box{{p.x, p.y, p.z}, {p.x, p.y, p.z}};
  for (const float s : {-1.0f, 1.0f}) {
    for (const KUtils::Vector& axis : {first, second}) {
      const float q[3] = {p.x + s * axis.x, p.y + s * axis.y, p.z + s * axis.z};
      for (int i = 0; i < 3; ++i) {
        box.min[i] = std::min(box.min[i], q[i]);
        box.max[i] = std::max(box.max[i], q[i]);
      }
    }
  }
  return box;
}

std::vector<float> computeStrandLengths(const HairData& h, std::span<const KUtils::Vector> points) {
  std::vector<float> lengths(static_cast<size_t>(std::max(h.strandCount, 0)), 0.0f);
  int64_t running = 0;
  for (size_t s = 0; s < lengths.size() && s < h.verticesPerStrand.size(); ++s) {
    const int64_t n = h.verticesPerStrand[s];
    // A strand without an entry in a short firstVertex list gets -1 and keeps length 0.
    const int64_t first = h.firstVertex.empty() ? running : s < h.firstVertex.size() ? h.firstVertex[s] : -1;
    // Advances before the skip below, so a strand that is not measured still moves the start of
    // the packed strands after it.
    running += std::max<int64_t>(n, 0);
    if (first < 0 || n < 2 || first + n > static_cast<int64_t>(points.size())) continue;
    for (int64_t v = first + 1; v < first + n; ++v) {
      const KUtils::Vector& a = points[static_cast<size_t>(v - 1)];
      const KUtils::Vector& b = points[static_cast<size_t>(v)];
      lengths[s] += std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
    }
  }
  return lengths;
}

// Double-checked: the acquire load pairs with the release store, so a caller that sees the flag
// also sees the finished lengths. The second test, under the mutex, stops a thread that waited
// from computing them again.
void HairData::ensureStrandLengths(std::span<const KUtils::Vector> points) {
  if (lengthLock.computed_.load(std::memory_order_acquire)) return;
  std::lock_guard guard(lengthLock.mutex_);
  if (lengthLock.computed_.load(std::memory_order_relaxed)) return;
  strandLengths = computeStrandLengths(*this, points);
  lengthLock.computed_.store(true, std::memory_order_release);
}

bool isValidHair(const HairGeometryDesc& hair) {
  const HairData& h = hair.hair;
  if (h.strandCount < 0 || h.verticesPerStrand.size() != static_cast<size_t>(h.strandCount)) return false;
  if (!h.firstVertex.empty() && h.firstVertex.size() != static_cast<size_t>(h.strandCount)) return false;
  if (hair.vectors.size() != hair.positions.size()) return false;
  const auto vertexCount = static_cast<int64_t>(hair.positions.size());
  int64_t running = 0;
  int64_t primitives = 0;
  for (size_t s = 0; s < h.verticesPerStrand.size(); ++s) {
    const int64_t n = h.verticesPerStrand[s];
    const int64_t first = h.firstVertex.empty() ? running : h.firstVertex[s];
    if (n < 0 || first < 0 || first + n > vertexCount) return false;
    running += n;
    // The same count as uploadHairGeometry makes: segments plus tip, nothing for strands below two
    // vertices.
    if (n >= 2) primitives += n;
  }
  // Strands with explicit starts may overlap and each still fit, so their total is checked as
  // well. The primitive count has to fit the geometry's 32-bit field.
  if (running > vertexCount || primitives > INT32_MAX) return false;
  if (!h.strandLengths.empty() && h.strandLengths.size() != h.verticesPerStrand.size()) return false;
  return hair.boxes.empty() || static_cast<int64_t>(hair.boxes.size()) == primitives;
}

void uploadHairGeometry(BLASGeometry& g, const std::vector<RenderDevice*>& devices, const HairGeometryDesc& hair) {
  const HairData& h = hair.hair;
  const bool precomputed = !hair.boxes.empty();
  g.strandCount = h.strandCount;
  g.segmentCount = 0;

  std::vector<HairBox> boxes;
  std::vector<KUtils::Vector> positionAndDir;
  std::vector<int32_t> strandIndex;
  std::vector<int32_t> firstSegment;
  // Inverted, so the first box grown into it replaces both corners; it stays inverted when no
  // strand has two vertices.
  HairBox bounds{{1e20f, 1e20f, 1e20f}, {-1e20f, -1e20f, -1e20f}};
  int32_t running = 0;
  for (int32_t s = 0; s < h.strandCount; ++s) {
    // strandIndex gets one entry per primitive even when the boxes are precomputed, so its size is
    // the next primitive's index. Vertex counts {3, 1, 2} give firstSegment {0, 3, 3, 5}; the
    // equal pair marks the strand without primitives.
    firstSegment.push_back(static_cast<int32_t>(strandIndex.size()));
    const int32_t n = h.verticesPerStrand[static_cast<size_t>(s)];
    const int32_t first = firstVertexOf(h, static_cast<size_t>(s), running);
    running += n;
    if (n < 2) continue;
    HairBox previous{};
    for (int32_t v = 0; v < n; ++v) {
      const auto at = static_cast<size_t>(first + v);
      if (!precomputed) {
        const HairBox box = hairVertexBox(hair.positions[at], hair.vectors[at]);
        // A segment's box joins the boxes of its two end vertices, hence none at the first vertex.
        if (v > 0) boxes.push_back(unionOf(previous, box));
        // The tip primitive is a single point, the upper corner of the last vertex's box.
        if (v == n - 1) boxes.push_back({{box.max[0], box.max[1], box.max[2]}, {box.max[0], box.max[1], box.max[2]}});
        growBox(bounds, box);
        previous = box;
      }
      positionAndDir.push_back(hair.positions[at]);
      positionAndDir.push_back(hair.vectors[at]);
      if (v > 0) strandIndex.push_back(s);
    }
    // The tip's entry; the loop added one for each of the n - 1 segments.
    strandIndex.push_back(s);
    g.segmentCount += n - 1;
  }
  if (precomputed) {
    boxes = hair.boxes;
    bounds = {{hair.boundsMin.x, hair.boundsMin.y, hair.boundsMin.z}, {hair.boundsMax.x, hair.boundsMax.y, hair.boundsMax.z}};
  }
  g.primitiveCount = static_cast<int32_t>(boxes.size());
  // Closing entry: strand s covers firstSegment[s] up to, not including, firstSegment[s + 1].
  firstSegment.push_back(g.primitiveCount);
  g.constants.hairFlags = hair.generateW ? 1 : 0;

  uploadHairList(g, SlotHairBoxes, devices, boxes, 24);
  uploadHairList(g, SlotHairPositionAndDir, devices, positionAndDir, 12);
  uploadHairList(g, SlotHairStrandIndex, devices, strandIndex, 4);
  uploadHairList(g, SlotHairFirstSegment, devices, firstSegment, 4);
  uploadHairList(g, SlotHairLength, devices,
                 h.strandLengths.empty() ? computeStrandLengths(h, hair.positions) : h.strandLengths, 4);
  if (h.strandUVW.size() == static_cast<size_t>(h.strandCount)) {
    uploadHairList(g, SlotHairUVW, devices, h.strandUVW, 12);
  }
  struct PerPrimitive {
    const std::vector<KUtils::Vector>& values;
    int slot;
    int32_t flag;
  };
  // The list's size tells its layout: one value per strand sets the flag and the flag shifted by 3
  // (colours: 2 | 16), one per primitive sets the flag alone. Any other size is ignored. When both
  // counts are equal, per strand wins.
  for (const PerPrimitive& p : {PerPrimitive{h.colours, SlotHairColours, 2},
                                PerPrimitive{h.incandescence, SlotHairIncandescence, 4},
                                PerPrimitive{h.transparency, SlotHairTransparency, 8}}) {
    const auto count = static_cast<int64_t>(p.values.size());
    if (count == 0) continue;
    if (count == h.strandCount) {
      g.constants.hairFlags |= p.flag | (p.flag << 3);
    } else if (count == g.primitiveCount) {
      g.constants.hairFlags |= p.flag;
    } else {
      continue;
    }
    uploadHairList(g, p.slot, devices, p.values, 12);
  }
  for (int i = 0; i < 3; ++i) {
    g.constants.boundsMin[i] = bounds.min[i];
    g.constants.boundsMax[i] = bounds.max[i];
  }
}

// Copies no data: the sets hold references to the range's own device buffers and get no upload
// copy.
void referenceFurRange(BLASGeometry& g, const std::vector<RenderDevice*>& devices, const FurRangeDesc& furRange) {
  g.strandCount = furRange.strandCount;
  g.primitiveCount = furRange.primitiveCount;
  // Each strand has one tip primitive: 100 primitives of 20 strands leave 80 segments.
  g.segmentCount = furRange.primitiveCount - furRange.strandCount;
  g.constants.hairFlags = furRange.flag ? 1 : 0;
  g.constants.materialId = furRange.materialId;
  const size_t deviceCount = std::min(devices.size(), furRange.devices.size());
  for (int k = 0; k < kFurRangeBufferCount; ++k) {
    GeometryBufferSet& set = g.sets[static_cast<size_t>(SlotHairBoxes + k)];
    set.empty(geometrySlotDefaultStride(SlotHairBoxes + k));
    if (deviceCount == 0) continue;
    // Device 0 gives count and stride for the whole set, so the range's buffers must have the same
    // layout on every device.
    const FurRangeBuffer& first = furRange.devices[0][static_cast<size_t>(k)];
    set.count = first.count;
    set.stride = first.stride;
    set.byteSize = int64_t{first.count} * first.stride;
    set.allocationSize = set.byteSize;
    // Sized for all devices; those the range does not cover keep an entry without buffer.
    set.entries.resize(devices.size());
    for (size_t i = 0; i < deviceCount; ++i) set.entries[i].device = furRange.devices[i][static_cast<size_t>(k)].buffer;
  }
}

}  // namespace kldx
