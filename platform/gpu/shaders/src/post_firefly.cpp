#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "gpu/kernels.h"
#include "gpu/post_kernels.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {
namespace firefly {

constexpr UINT kGroup = 8;
// A pixel may be this much brighter than its brightest neighbour.
constexpr float kNeighbourFactor = 2.0f;

struct Constants {
  uint32_t width;
  uint32_t height;
  float ceiling;
  uint32_t unweighted;
  uint32_t unused;
};

// The colour's two 32-bit words, each two halves, read as the atomics see
// them (other groups write theirs meanwhile).
std::array<uint32_t, 2> loadWords(const Bindings& b, UINT64 pixel) {
  return {b.atomicLoad(0, 2 * pixel), b.atomicLoad(0, 2 * pixel + 1)};
}

float half(uint32_t word, int upper) { return fromHalf(static_cast<UINT16>(upper ? word >> 16 : word & 0xFFFF)); }

float luminance(const std::array<uint32_t, 2>& w) {
  return 0.2126f * half(w[0], 0) + 0.7152f * half(w[0], 1) + 0.0722f * half(w[1], 0);
}

// Whether a neighbour shows the centre's surface: depth within a tenth,
// normals within about 25 degrees. The normal and depth views are resolved
// once a group; the centre's values are read at its first comparison (the
// same reads, in the same order of need, as reading them at each) and kept.
class SurfaceTest {
 public:
  SurfaceTest(const ViewReader& normals, const ViewReader& depths, UINT64 centre)
      : normals_(normals), depths_(depths), centre_(static_cast<UINT>(centre)) {}

  bool alike(UINT64 other) {
    if (!depthRead_) {
      centreDepth_ = depths_.loadTyped(centre_)[0];
      depthRead_ = true;
    }
    const float depthA = centreDepth_;
    const float depthB = depths_.loadTyped(static_cast<UINT>(other))[0];
    if (std::fabs(depthA - depthB) > 0.1f * std::fabs(depthA) + 1e-3f) return false;
    if (!normalRead_) {
      centreNormal_ = normals_.loadTyped(centre_);
      normalRead_ = true;
    }
    const float4& a = centreNormal_;
    const float4 o = normals_.loadTyped(static_cast<UINT>(other));
    return a[0] * o[0] + a[1] * o[1] + a[2] * o[2] >= 0.9f;
  }

 private:
  const ViewReader& normals_;
  const ViewReader& depths_;
  UINT centre_;
  bool depthRead_ = false;
  bool normalRead_ = false;
  float centreDepth_ = 0.0f;
  float4 centreNormal_{};
};

void filter(const ComputeGroup& g, int radius) {
  const Bindings& b = g.bindings;
  const auto c = b.constant<Constants>(0, 0);
  const ViewReader normals(b, kSrv, 1), depths(b, kSrv, 2);
  for (UINT ty = 0; ty < kGroup; ++ty) {
    for (UINT tx = 0; tx < kGroup; ++tx) {
      const UINT x = g.groupId[0] * kGroup + tx;
      const UINT y = g.groupId[1] * kGroup + ty;
      if (x >= c.width || y >= c.height) continue;
      const UINT64 pixel = static_cast<UINT64>(y) * c.width + x;
      const std::array<uint32_t, 2> words = loadWords(b, pixel);
      const float l = luminance(words);
      float brightestAll = 0.0f;
      float brightestAlike = -1.0f;
      SurfaceTest surface(normals, depths, pixel);
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          const int nx = static_cast<int>(x) + dx;
          const int ny = static_cast<int>(y) + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= static_cast<int>(c.width) ||
              ny >= static_cast<int>(c.height))
            continue;
          const UINT64 other = static_cast<UINT64>(ny) * c.width + static_cast<UINT64>(nx);
          const float nl = luminance(loadWords(b, other));
          brightestAll = std::max(brightestAll, nl);
          if (!c.unweighted && surface.alike(other)) brightestAlike = std::max(brightestAlike, nl);
        }
      }
      const float brightest = brightestAlike >= 0.0f ? brightestAlike : brightestAll;
      const float limit = std::min(kNeighbourFactor * brightest, c.ceiling);
      if (!(l > limit) || l <= 0.0f) continue;
      const float scale = limit / l;
      const auto pack = [scale](uint32_t word, bool scaleUpper) {
        const uint32_t low = toHalf(half(word, 0) * scale);
        const uint32_t high = scaleUpper ? toHalf(half(word, 1) * scale) : (word >> 16);
        return low | (high << 16);
      };
      // Red and green, then blue with alpha kept.
      b.atomicExchange(0, 2 * pixel, pack(words[0], true));
      b.atomicExchange(0, 2 * pixel + 1, pack(words[1], false));
    }
  }
}

std::string registerFilter(const char* name, int radius) {
  ComputeKernel kernel;
  kernel.name = name;
  kernel.groupSize = {kGroup, kGroup, 1};
  kernel.bindings = {{kCbv, 0}, {kUav, 0}, {kSrv, 1}, {kSrv, 2}, {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0}};
  kernel.run = [radius](const ComputeGroup& g) { filter(g, radius); };
  registerComputeKernel(kernel);
  return kernelToken(name);
}

}  // namespace firefly
}  // namespace

const std::string& fireflyFilterToken() {
  static const std::string token = firefly::registerFilter("Firefly Filter CSMain", 1);
  return token;
}

const std::string& fireflyFilterLargeToken() {
  static const std::string token = firefly::registerFilter("Firefly Filter Large CSMain", 2);
  return token;
}

}  // namespace gpu::shaders
