// The light cache's cells as the path tracer reads and fills them; the
// design is written in gpu/path/light_cache.h.
#include "gpu/path/light_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "gpu/device_pass_kernels.h"
#include "gpu/kernels.h"
#include "gpu/path/path_tracer.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

constexpr UINT kCellWordCount = sizeof(LightHashCell) / 4;
// Word positions inside a cell, for the atomics that address the buffer by word; words 0 to 2 hold
// the colour sums as float bits.
constexpr UINT kCountWord = 4, kLastAccessWord = 5, kVerificationWord = 3;

// The normal's dominant axis and its sign, 0 to 5.
UINT normalFace(const float3& n) {
  // Ties go to x, then y, so (0.7, 0.7, 0) gives face 0.
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (ax >= ay && ax >= az) return n.x < 0 ? 1 : 0;
  if (ay >= az) return n.y < 0 ? 3 : 2;
  return n.z < 0 ? 5 : 4;
}

// The cell coordinate of `v` (its bits as a 32-bit integer); far points
// share the outermost cells.
UINT cellCoordinate(float v, float cellSize) {
  // Stays below 2^31, so the floored value fits the signed cast. Flooring keeps the two sides of
  // zero apart: -0.3 with cell size 0.5 gives -1, while 0.3 gives 0.
  constexpr float kFarthest = 1e9f;
  const float c = std::floor(std::clamp(v / cellSize, -kFarthest, kFarthest));
  return static_cast<UINT>(static_cast<int32_t>(c));
}

}  // namespace

// Limits up to 1024 need 4 samples; 4096 needs 16.
UINT lightCacheReadySamples(UINT sampleLimit) { return std::max(sampleLimit / 256, 4u); }

// The share of reads that go on tracing instead of using the cell. It drops from 1 to one half at
// `ready` samples and then shrinks towards 0: with ready 4, a count of 12 gives 4 / 16 = 0.25.
float lightCacheRefineShare(UINT count, UINT ready) {
  if (count < ready) return 1.0f;
  return static_cast<float>(ready) / (static_cast<float>(count) + static_cast<float>(ready));
}

UINT lightCacheKey(const float3& point, const float3& normal, float cellSize, UINT bouncesLeft) {
  const float size = std::max(cellSize, kLightCacheSmallestCell);
  UINT h = integerHash(cellCoordinate(point.x, size) + 0x9e3779b9U);
  h = integerHash(h ^ cellCoordinate(point.y, size));
  h = integerHash(h ^ cellCoordinate(point.z, size));
  // The face fills the low three bits and the bounce count starts at bit 3, so neither overlaps
  // the other.
  h = integerHash(h ^ (normalFace(normal) | std::min(bouncesLeft, 255u) << 3));
  // Zero marks a free cell, so a key must not take that value.
  return h != 0 ? h : 1;
}

// Drops the record once the array is full. A divisor component that is zero, negative or NaN also
// drops it, as `finish` divides by each.
void LightCacheRecords::record(UINT key, const float3& gathered, const float3& divisor) {
  if (count_ == kMostRecords || !(divisor.x > 0 && divisor.y > 0 && divisor.z > 0)) return;
  records_[count_++] = {key, gathered, divisor};
}

// Turns the path's final radiance into what arrived beyond each recorded point: with radiance 5,
// gathered 2 and divisor 0.5, the cell receives (5 - 2) / 0.5 = 6.
void LightCacheRecords::finish(const float3& radiance) const {
  for (UINT k = 0; k < count_; ++k) {
    const Record& r = records_[k];
    const float3 beyond = radiance - r.gathered;
    const float3 incident{beyond.x / r.divisor.x, beyond.y / r.divisor.y, beyond.z / r.divisor.z};
    // One infinity or NaN would stay in the cell's running sum and spoil all its later averages.
    if (!std::isfinite(incident.x) || !std::isfinite(incident.y) || !std::isfinite(incident.z)) continue;
    cache_.add(r.key, incident);
  }
}

BoundLightCache::BoundLightCache(const Bindings& bindings, const LightCacheOptions& options, UINT frame)
    : PathLightCache(options), bindings_(bindings), frame_(frame),
      ready_(lightCacheReadySamples(options.sampleLimit)),
      previousCells_(static_cast<UINT>(std::min<UINT64>(bindings.bufferElements(kUav, kLightCachePreviousRegister),
                                                        0xFFFFFFFFu))),
      currentCells_(static_cast<UINT>(std::min<UINT64>(bindings.bufferElements(kUav, kLightCacheCurrentRegister),
                                                       0xFFFFFFFFu))) {}

// Returns the cell's mean, or nothing when the caller should trace on: no buffer, no matching
// cell, or `u` falling within the refine share.
std::optional<float3> BoundLightCache::read(UINT key, float u) const {
  if (previousCells_ == 0) return std::nullopt;
  for (UINT probe = 0; probe < kLightCacheProbes; ++probe) {
    const UINT slot = lightCacheSlot(key, probe, previousCells_);
    const auto cell = bindings_.load<LightHashCell>(kUav, kLightCachePreviousRegister, slot);
    // `add` claims the first free place in this same probe order, so a free place means the key
    // was not stored further on.
    if (cell.verificationHash == 0) return std::nullopt;
    if (cell.verificationHash != key) continue;
    // Below `ready_` samples the share is 1, so with `u` under 1 the division below sees a count
    // of at least 4.
    if (u < lightCacheRefineShare(cell.count, ready_)) return std::nullopt;
    const float inverse = 1.0f / static_cast<float>(cell.count);
    return float3{std::bit_cast<float>(cell.color[0]), std::bit_cast<float>(cell.color[1]),
                  std::bit_cast<float>(cell.color[2])} *
           inverse;
  }
  return std::nullopt;
}

// Adds one sample to the key's cell while other threads may do the same. If every probed place
// belongs to other keys, the sample is dropped.
void BoundLightCache::add(UINT key, const float3& incident) {
  if (currentCells_ == 0) return;
  const Bindings& b = bindings_;
  for (UINT probe = 0; probe < kLightCacheProbes; ++probe) {
    const UINT slot = lightCacheSlot(key, probe, currentCells_);
    const UINT64 first = UINT64{slot} * kCellWordCount;
    // A free place is claimed by writing the hash first.
    const UINT seen = b.atomicCompareExchange(kLightCacheCurrentRegister, first + kVerificationWord, 0, key);
    if (seen != 0 && seen != key) continue;
    // Only the thread whose exchange found 0 gets here, so a cell is counted once.
    if (seen == 0) b.atomicAdd(kLightCacheCounterRegister, kCellsClaimedWord, 1);
    for (UINT c = 0; c < 3; ++c) {
      UINT old = b.atomicLoad(kLightCacheCurrentRegister, first + c);
      // A float addition built from compare-exchange: if another thread changed the word
      // meanwhile, the sum is redone from the value it left. Comparing bits rather than floats
      // lets the loop end even on a NaN.
      for (;;) {
        const UINT sum = std::bit_cast<UINT>(std::bit_cast<float>(old) + incident[c]);
        const UINT was = b.atomicCompareExchange(kLightCacheCurrentRegister, first + c, old, sum);
        if (was == old) break;
        old = was;
      }
    }
    b.atomicAdd(kLightCacheCurrentRegister, first + kCountWord, 1);
    b.atomicMax(kLightCacheCurrentRegister, first + kLastAccessWord, frame_);
    return;
  }
}

std::optional<LightCacheOptions> boundLightCacheOptions(const Bindings& b, UINT optionsRegister) {
  const auto word = [&](UINT w) { return b.constant<UINT>(optionsRegister, w * 4); };
  const auto number = [&](UINT w) { return b.constant<float>(optionsRegister, w * 4); };
  // One word carries both the switches and the sample limit, which is masked out below.
  const UINT switches = word(LightCacheWord::kSampleLimit);
  if ((switches & LightCacheWord::kOnBit) == 0) return std::nullopt;
  LightCacheOptions o;
  o.filterPrimary = (switches & LightCacheWord::kFilterPrimaryBit) != 0;
  const float size = number(LightCacheWord::kCellSize);
  // The finite test comes first, so an infinite or NaN size falls back to the smallest cell.
  o.cellSize = std::isfinite(size) ? std::max(size, kLightCacheSmallestCell) : kLightCacheSmallestCell;
  o.sampleLimit = std::max(switches & LightCacheWord::kSampleLimitMask, 1u);
  const float retrace = number(LightCacheWord::kRetraceThreshold);
  o.retraceThreshold = std::isfinite(retrace) ? std::max(retrace, 0.0f) : 0.0f;
  return o;
}

}  // namespace gpu::shaders
