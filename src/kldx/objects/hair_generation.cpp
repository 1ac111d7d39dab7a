/*
 * Prepares on the CPU what the hair-generation programs need to grow fur. Two fill functions write
 * the constants, first the values of the fur and then those of one source mesh, whose placement
 * fields replace the ones written before. Three others deal with strand counts: they reconcile the
 * devices' results, thin the density once a segment budget is reached and split the strands into
 * shards. A last one assigns these shards to structures, carrying its position from one mesh part
 * to the next through reference arguments.
 */
#include "kldx/objects/hair_generation.h"

#include <algorithm>
#include <cmath>

#include "kldx/objects/fur.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

float furFloat(const Property* p) { return p->value().asFloat(); }
int32_t furInt(const Property* p) { return p->value().asInt(); }

}  // namespace

// The lower bound of 2 gives a strand at least one segment and keeps the division by the knot
// count in planHairShards away from zero.
int32_t clampedHairKnots(int32_t knots) { return std::clamp(knots, 2, 128); }

void fillFurConstants(HairGenConstants& c, const KeloFur& fur) {
  c.isolateShard = furInt(fur.debug_isolate_shard_idx);
  c.numKnots = clampedHairKnots(furInt(fur.hair_knots));
  c.fixedAreas = fur.fixedAreas;
  c.placement = fur.placement;
  c.distribution = furInt(fur.distribution);
  c.gravity = fur.gravity_vector->value().asVector() * furFloat(fur.gravity_base);
  c.gravityOne = 1.0f;
  // The fur's scale multiplies thickness and length alike, so strands keep their proportions.
  c.thickness = furFloat(fur.thickness_base) * furFloat(fur.scale);
  c.length = furFloat(fur.length_base) * furFloat(fur.scale);
  c.bend = furFloat(fur.bend);
  c.taper = furFloat(fur.taper);
  c.lengthVar = furFloat(fur.length_var);
  c.dirVar = furFloat(fur.dir_var);
  c.thicknessVar = furFloat(fur.thickness_var);
  c.gravityVar = furFloat(fur.gravity_var);
  c.curlEnabled = fur.curl_enabled->value().asBool() ? 1 : 0;
  c.curlRadius = furFloat(fur.curl_radius);
  c.curlAngle = furFloat(fur.curl_angle);
  c.curlRadiusVar = furFloat(fur.curl_radius_var);
}

void fillHairGenConstants(HairGenConstants& c, const KeloFur& fur, int32_t sourceInstance,
                          const KUtils::Transform& transform, bool applyLists) {
  // fillFurConstants writes fixedAreas and placement too, so this function has to run after it;
  // otherwise a source without the lists would keep the fur's placement.
  c.fixedAreas = 0;
  c.placement = 0;
  c.mtlID = -1;
  c.mtlIDListLength = 0;
  c.hairMaterialId = 0;
  if (applyLists) {
    c.placement = fur.placement;
    c.fixedAreas = fur.fixedAreas;
    c.hairMaterialId = fur.overrideMtlID;
    c.mtlID = fur.mtlID;
    c.mtlIDListLength = fur.mtlIDList.count();
  }
  const KUtils::Matrix& m = transform.m;
  c.srcTm_x = {m.c0};
  c.srcTm_y = {m.c1};
  c.srcTm_z = {m.c2};
  c.srcOffs = {transform.offset};
  // The adjugate (determinant times the inverse), its sign made positive.
  KUtils::Vector rows[3] = {KUtils::cross(m.c1, m.c2), KUtils::cross(m.c2, m.c0), KUtils::cross(m.c0, m.c1)};
  // This dot product is the determinant, negative for a mirroring transform. Flipping all rows
  // then leaves the inverse times the determinant's magnitude. A scale of (2, 3, 4) gives the
  // diagonal 12, 8, 6, which is 24 times the inverse, and no division is needed.
  if (KUtils::dot(rows[2], m.c2) < 0.0f) {
    for (KUtils::Vector& row : rows) row = -row;
  }
  c.normalTm_x = {rows[0]};
  c.normalTm_y = {rows[1]};
  c.normalTm_z = {rows[2]};
  c.srcMeshInstID = sourceInstance;
  c.hairsPerFace = fur.perFace->value().asInt();
  c.hairsPerArea = furFloat(fur.perArea);
}

int32_t agreedStrandCount(std::span<const int32_t> deviceCounts) {
  if (deviceCounts.empty()) return 0;
  int32_t kept = deviceCounts[0];
  for (size_t i = 1; i < deviceCounts.size(); ++i) {
    // Counts of 100, 120 and 110 warn for device 1, raise the kept count to 120, warn again for
    // device 2 and return 120.
    if (deviceCounts[i] == kept) continue;
    logWarning("KeloFur hair generation: GPU %d computed a different number of strands (%d vs %d).",
               static_cast<int>(i), kept, deviceCounts[i]);
    kept = std::max(kept, deviceCounts[i]);
  }
  return kept;
}

HairDensityLimit limitHairDensity(int64_t strands, int32_t knots, int64_t partBudget, int64_t segmentBudget,
                                  int32_t perFace, float perArea) {
  HairDensityLimit limit{false, 1.0, perFace, perArea};
  // A strand of k knots has k - 1 segments. The product is formed in 64 bits because millions of
  // strands times up to 127 segments can exceed 32.
  const int64_t segments = static_cast<int64_t>(clampedHairKnots(knots) - 1) * strands;
  if (segments <= 0 || segments < partBudget) return limit;
  limit.limited = true;
  limit.ratio = static_cast<double>(partBudget) / static_cast<double>(segments);
  // 3,000,000 strands of 11 knots make 30,000,000 segments; a part budget of 15,000,000 gives the
  // ratio 0.5, so 5 hairs per face become 2. The count never drops below 1, while the density per
  // area scales without rounding.
  limit.hairsPerFace = std::max(1, static_cast<int32_t>(std::floor(perFace * limit.ratio)));
  limit.hairsPerArea = static_cast<float>(perArea * limit.ratio);
  logWarning("KeloFur hair generation: Limit of %g million segments exceeded - leaving %.1f%% of the strands.",
             static_cast<double>(segmentBudget) / 1e6, limit.ratio * 100.0);
  return limit;
}

HairShardPlan planHairShards(int64_t strands, int32_t knots) {
  HairShardPlan plan;
  if (strands < 1) return plan;
  // Slots are counted per knot here, not per segment. With 64 knots a shard takes 78,125 strands,
  // so 200,000 strands need 3 shards, the last holding 43,750.
  int64_t perShard = HairShardPlan::kSegmentSlotsPerShard / clampedHairKnots(knots);
  int64_t count = (strands + perShard - 1) / perShard;
  if (count > HairShardPlan::kMaxShards) {
    // Past 32 shards the count stays fixed and the strands per shard grow instead, rounded up so
    // that the last shard takes no more than the others.
    count = HairShardPlan::kMaxShards;
    perShard = (strands + HairShardPlan::kMaxShards - 1) / HairShardPlan::kMaxShards;
  }
  plan.count = static_cast<int32_t>(count);
  plan.strandsPerShard = static_cast<int32_t>(perShard);
  plan.lastShardStrands = static_cast<int32_t>(strands - perShard * (count - 1));
  return plan;
}

void placeHairShards(std::span<const int64_t> shardSlots, int32_t isolatedShard, int32_t& current,
                     int64_t& runningSlots, std::vector<int32_t>& structureOfShard) {
  for (size_t j = 0; j < shardSlots.size(); ++j) {
    // A left-out shard neither advances `current` nor adds slots; a negative index matches no
    // shard.
    if (static_cast<int32_t>(j) == isolatedShard) {
      structureOfShard.push_back(-1);
      continue;
    }
    // An empty current structure takes shard 0 whatever its size. With 3,000,000 slots in use, a
    // shard of 2,000,000 still joins, while one of 2,500,000 starts a new structure.
    if (j > 0 || (runningSlots > 0 && runningSlots + shardSlots[j] > HairShardPlan::kSegmentSlotsPerShard)) {
      ++current;
      runningSlots = 0;
    }
    structureOfShard.push_back(current);
    runningSlots += shardSlots[j];
  }
}

}  // namespace kldx
