#pragma once
// The progressive light cache as the path tracer reads and fills it.
//
// Design. A cell holds the indirect light arriving at the surfaces of one
// small cube of space (`cellSize` scene units on a side) on one side of
// them: the key is the hit point quantised by the cell size, the dominant
// axis and sign of the geometric normal facing the ray (two sides of a wall
// never share a cell), and how many diffuse bounces a path may still take
// after the hit's own (a cell filled by paths that may bounce twice more
// never stands in for a path that may bounce once more, so the cache keeps
// the bounce limits and the image's mean). What a cell holds is the mean of
// the incident radiance its paths brought back along their diffuse bounce,
// L = (what the path gathered after the hit's direct light) / (the path's
// weight at the hit x the bounce's weight f cos / pdf): with cosine
// sampling that is irradiance / pi, free of the surface's colour and of the
// lobe pick, so a path reading it multiplies it by its own bounce weight.
//
// Reading. A path reads the cache at a hit only when the hit's bounce
// picked the diffuse lobe, the path may bounce on (its limits do not end it
// there), the hit was reached by a diffuse bounce (the camera's hit only
// with `filterPrimary`), and the hit lies farther than `retraceThreshold`
// cell sizes from the previous one (near corners the path is traced on; 0
// never retraces). The hit's emission and direct light are computed as
// always; the cell's value times the path's weight and the bounce weight
// takes the place of everything beyond, and the path ends. Glossy, specular
// and transmitted bounces never read it. A cell is read once it holds
// lightCacheReadySamples(sampleLimit) samples, and then not by every path:
// a share that falls as the cell fills goes on and adds to it
// (lightCacheRefineShare), so cells nothing else fills keep converging.
//
// Filling. Every hit whose bounce picked the diffuse lobe and whose path
// went on records its cell, the radiance gathered so far and its divisor;
// when the path ends each record adds its incident estimate to its cell.
// Paths that read the cache add to the cells they passed before, so the
// cache is seeded and refined by the paths themselves.
//
// Storage (gpu/device_pass_kernels.h, LightHashCell): reads come from the
// previous frame's map (u36), which "Path Space Advance" copies from the
// current one after every frame, so every pixel of a frame reads the same
// cells whatever the order threads run in; additions go to the current map
// (u37) by atomics: the colour words hold float sums, `count` the samples,
// `lastAccess` the frame of the last addition. Past the sample limit
// "Path Space Advance" scales a cell's sum and count back to the limit, a
// running mean over the latest samples. Cells no path added to for
// kLightCacheMaxAge frames are dropped and filled anew.

#include <array>
#include <optional>

#include "gpu/d3d12.h"
#include "gpu/shader_math.h"

namespace gpu {
class Bindings;
}

namespace gpu::shaders {

// The light cache's options as the render constants carry them.
struct LightCacheOptions {
  bool filterPrimary = false;
  float cellSize = 0.04f;
  UINT sampleLimit = 256;
  float retraceThreshold = 1;
};

// The words of the render constants (b5) that carry them: the cell size,
// the sample limit and the retrace threshold. The sample limit's word
// carries the switches in its top bits (kOnBit: the cache is on;
// kFilterPrimaryBit: the camera's hits read it): every word around them
// has a reader of its own (151 the path-space cell count, 152 the texture
// mip bias, 160 on the clouds).
namespace LightCacheWord {
inline constexpr UINT kCellSize = 148, kSampleLimit = 149, kRetraceThreshold = 150;
inline constexpr UINT kOnBit = 1u << 31, kFilterPrimaryBit = 1u << 30, kSampleLimitMask = kFilterPrimaryBit - 1;
}  // namespace LightCacheWord

// The smallest cell size the cache keys by, whatever the options say.
inline constexpr float kLightCacheSmallestCell = 1e-4f;

// The samples a cell holds before paths read it.
UINT lightCacheReadySamples(UINT sampleLimit);
// The share of the paths that reach a cell of `count` samples that go on
// and add to it rather than read it: all while it is not ready, then
// ready / (count + ready), so a cell keeps converging while most paths
// end on it.
float lightCacheRefineShare(UINT count, UINT ready);

// The verification hash of the cell of `point` on the side of `normal`
// (unit, facing the ray) for paths that may take `bouncesLeft` more
// diffuse bounces; never 0, which marks a free cell.
UINT lightCacheKey(const float3& point, const float3& normal, float cellSize, UINT bouncesLeft);

// The cache a path reads and fills (the integrator knows nothing of
// bindings).
class PathLightCache {
 public:
  explicit PathLightCache(const LightCacheOptions& options) : options_(options) {}
  const LightCacheOptions& options() const { return options_; }
  // The incident radiance cell `key` holds, for a path with the number `u`
  // in [0, 1) to end on: none while the cell holds fewer than
  // lightCacheReadySamples, and for a share lightCacheRefineShare of the
  // paths after, which go on and refine it.
  virtual std::optional<float3> read(UINT key, float u) const = 0;
  // Adds one incident radiance estimate to cell `key`.
  virtual void add(UINT key, const float3& incident) = 0;

 protected:
  ~PathLightCache() = default;

 private:
  const LightCacheOptions options_;
};

// The hits of one path that fill the cache when it ends: each holds its
// cell, the radiance the path had gathered when it left the hit and the
// divisor that turns what came after into incident radiance.
class LightCacheRecords {
 public:
  explicit LightCacheRecords(PathLightCache& cache) : cache_(cache) {}
  // A hit with a divisor that has a channel at or below 0 records nothing.
  void record(UINT key, const float3& gathered, const float3& divisor);
  // Adds each hit's incident estimate from the path's radiance at its end.
  void finish(const float3& radiance) const;

 private:
  struct Record {
    UINT key;
    float3 gathered;
    float3 divisor;
  };
  // Hits past these record nothing: their paths have little weight left.
  static constexpr UINT kMostRecords = 16;
  PathLightCache& cache_;
  std::array<Record, kMostRecords> records_{};
  UINT count_ = 0;
};

// The cache of the frame's bound maps: reads from the previous map (u36),
// additions to the current one (u37), cells claimed counted in the counter
// buffer (u38), at frame `frame`.
class BoundLightCache final : public PathLightCache {
 public:
  BoundLightCache(const Bindings& bindings, const LightCacheOptions& options, UINT frame);
  // Whether both maps hold cells.
  bool bound() const { return previousCells_ > 0 && currentCells_ > 0; }
  std::optional<float3> read(UINT key, float u) const override;
  void add(UINT key, const float3& incident) override;

 private:
  const Bindings& bindings_;
  const UINT frame_;
  const UINT ready_;
  const UINT previousCells_, currentCells_;
};

// The light cache options of the render constants at `optionsRegister`;
// none when the cache is off.
std::optional<LightCacheOptions> boundLightCacheOptions(const Bindings& bindings, UINT optionsRegister);

// The registers the path tracer's cache binds: u36, u37, u38.
inline constexpr UINT kLightCachePreviousRegister = 36, kLightCacheCurrentRegister = 37,
                      kLightCacheCounterRegister = 38;

}  // namespace gpu::shaders
