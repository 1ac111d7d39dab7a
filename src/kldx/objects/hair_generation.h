#pragma once
// The CPU side of growing fur on the GPUs: the 320-byte constants of the
// hair-generation programs, the thinning of the density under a segment
// budget, the agreement of the devices' strand counts and the split of the
// strands into shards of at most five million segment slots.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kutils/maths/vector.h"

namespace kldx {

struct KeloFur;

// A float3 followed by 1.0, as the constants store vectors.
struct HairGenVector {
  KUtils::Vector v;
  float one = 1.0f;
};

struct HairGenConstants {
  uint32_t faceCount = 0;
  uint32_t faceTreeLevels = 0;
  uint32_t threadCount = 0;
  uint32_t threadTreeLevels = 0;
  uint32_t areaListLength = 0;
  // The mesh part's vertex layout: floats per vertex, and the float offset
  // of the normal in a vertex (0 without normals; the UVs follow it).
  uint32_t firstBufferIndex = 0;
  uint32_t secondBufferIndex = 0;
  uint32_t numUVDims = 0;
  HairGenVector srcTm_x, srcTm_y, srcTm_z, srcOffs;
  HairGenVector normalTm_x, normalTm_y, normalTm_z;
  int32_t srcMeshInstID = -1;
  int32_t hairMaterialId = 0;
  int32_t maxStrandsPerShard = 0;
  int32_t isolateShard = -1;
  int32_t numKnots = 0;
  int32_t fixedAreas = 0;
  int32_t placement = 0;
  int32_t distribution = 0;
  int32_t hairsPerFace = 0;
  float hairsPerArea = 0;
  // The mesh part's material id where it has no per-face ids.
  uint32_t partWord = 0;
  int32_t mtlID = -1;
  int32_t mtlIDListLength = 0;
  uint32_t unused196[3] = {};
  KUtils::Vector gravity;
  float gravityOne = 1.0f;
  float thickness = 0;
  float length = 0;
  float bend = 0;
  float taper = 0;
  float lengthVar = 0;
  float dirVar = 0;
  float thicknessVar = 0;
  float gravityVar = 0;
  uint32_t curlEnabled = 0;
  float curlRadius = 0;
  float curlAngle = 0;
  float curlRadiusVar = 0;
  int32_t graphOffs = -1;
  int32_t outSlot_bendDir = -1, outSlot_initialDir = -1, outSlot_length = -1, outSlot_thickness = -1;
  int32_t outSlot_gravity = -1, outSlot_bend = -1, outSlot_density = -1, outSlot_curl = -1;
  uint32_t unused308[3] = {};
};
static_assert(sizeof(HairGenConstants) == 320);
static_assert(offsetof(HairGenConstants, srcTm_x) == 32 && offsetof(HairGenConstants, normalTm_x) == 96);
static_assert(offsetof(HairGenConstants, srcMeshInstID) == 144 && offsetof(HairGenConstants, hairMaterialId) == 148);
static_assert(offsetof(HairGenConstants, hairsPerFace) == 176 && offsetof(HairGenConstants, mtlIDListLength) == 192);
static_assert(offsetof(HairGenConstants, gravity) == 208 && offsetof(HairGenConstants, curlEnabled) == 256);
static_assert(offsetof(HairGenConstants, graphOffs) == 272 && offsetof(HairGenConstants, outSlot_curl) == 304);

// Knots outside 2 to 128 (which only panel input clamps) are brought inside.
int32_t clampedHairKnots(int32_t knots);

// The per-fur values; the graph position and output slots stay -1 for the
// scene to fill.
void fillFurConstants(HairGenConstants& c, const KeloFur& fur);
// The per-source values. The hair's material id is written for every
// source: the fur's override where its placement lists apply, else 0.
void fillHairGenConstants(HairGenConstants& c, const KeloFur& fur, int32_t sourceInstance,
                          const KUtils::Transform& transform, bool applyLists);

// The devices' strand counts reconciled: the largest, with one warning for
// each device whose count differs from the one kept so far.
int32_t agreedStrandCount(std::span<const int32_t> deviceCounts);

// The density of one mesh part thinned when its segments reach the budget.
struct HairDensityLimit {
  bool limited = false;
  double ratio = 1.0;
  int32_t hairsPerFace = 0;
  float hairsPerArea = 0;
};
// Logs the warning when the density is thinned; `segmentBudget` is the
// source's, named in the message.
HairDensityLimit limitHairDensity(int64_t strands, int32_t knots, int64_t partBudget, int64_t segmentBudget,
                                  int32_t perFace, float perArea);

struct HairShardPlan {
  static constexpr int64_t kSegmentSlotsPerShard = 5000000;
  static constexpr int32_t kMaxShards = 32;

  int32_t count = 0;
  int32_t strandsPerShard = 0;
  int32_t lastShardStrands = 0;
};
HairShardPlan planHairShards(int64_t strands, int32_t knots);

// Where the shards of one mesh part go among a source's structures, which
// carry `runningSlots` segment slots in structure `current` so far: shard 0
// joins the current structure while the two fit in one shard's slots, every
// later shard starts a structure of its own, and the isolated shard is left
// out (-1). Appends one structure index per shard and advances `current`
// and `runningSlots`.
void placeHairShards(std::span<const int64_t> shardSlots, int32_t isolatedShard, int32_t& current,
                     int64_t& runningSlots, std::vector<int32_t>& structureOfShard);

}  // namespace kldx
