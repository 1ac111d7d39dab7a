#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#include "gpu/kernels.h"
#include "gpu/post/post_kernels.h"
#include "gpu/post/vector_half.h"
#include "gpu/view_readers.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {
namespace firefly {

constexpr UINT kGroup = 8;
// The factor each pixel's colour took.
constexpr UINT kFactorRegister = 1;
// A pixel may be this much brighter than its brightest neighbour.
constexpr float kNeighbourFactor = 2.0f;

struct FireflyConstants {
  uint32_t width;
  uint32_t height;
  float ceiling;
  uint32_t unweighted;
  uint32_t unused;
};

// The large filter's radius: a group's neighbourhood holds pixels this far
// from its own.
constexpr int kLargestRadius = 2;
// The neighbourhood's side at the largest radius, and its rows' stride in
// luminances: a row of the group's eight pixels at any offset within the
// radius is read as eight values on.
constexpr int kLargestSide = static_cast<int>(kGroup) + 2 * kLargestRadius;
constexpr int kStride = 16;
static_assert(kLargestSide <= kStride);

float half(uint32_t word, int upper) { return fromHalf(static_cast<UINT16>(upper ? word >> 16 : word & 0xFFFF)); }

float luminanceOf(float red, float green, float blue) { return 0.2126f * red + 0.7152f * green + 0.0722f * blue; }

float luminance(const std::array<uint32_t, 2>& w) { return luminanceOf(half(w[0], 0), half(w[0], 1), half(w[1], 0)); }

// A group's pixels and those at most `radius` from them: each one's colour
// words and their luminance, read once when the group starts (pixels
// outside the frame hold luminance 0, which no maximum of luminances from 0
// on changes). The colour is rewritten in place as groups go, so a group
// reads what earlier groups wrote; its own rewrites go into the kept words
// and luminances, so its later pixels read what its earlier ones wrote.
// Writes of groups running beside it may or may not be seen, as with
// reads at each use. Depth and normal, which nothing writes, are decoded
// at their first use.
class Neighbourhood {
 public:
  // The group's pixels start at (x0, y0).
  Neighbourhood(const Bindings& b, const FireflyConstants& c, UINT x0, UINT y0, int radius)
      : normalView_(b, kSrv, 1),
        depthView_(b, kSrv, 2),
        left_(static_cast<INT64>(x0) - radius),
        top_(static_cast<INT64>(y0) - radius) {
    const INT64 side = INT64{kGroup} + 2 * radius;
    const ViewReader colour(b, kUav, 0);
    const UINT64 pixels = UINT64{c.width} * c.height;
    // Two words a pixel; a frame of more words than 2^64 holds none.
    UINT32* const words = colour.alignedWords(pixels <= UINT64_MAX / 2 ? 2 * pixels : 0);
    const INT64 firstX = std::max<INT64>(left_, 0), lastX = std::min<INT64>(left_ + side, c.width) - 1;
    const INT64 firstY = std::max<INT64>(top_, 0), lastY = std::min<INT64>(top_ + side, c.height) - 1;
    const auto count = static_cast<size_t>(std::max<INT64>(lastX - firstX + 1, 0));
    for (INT64 y = firstY; y <= lastY; ++y) {
      const auto row = static_cast<size_t>(y - top_);
      const UINT64 first = 2 * (static_cast<UINT64>(y) * c.width + static_cast<UINT64>(firstX));
      std::array<uint32_t, 2 * kLargestSide> rowWords;
      for (size_t i = 0; i < 2 * count; ++i)
        rowWords[i] = words ? std::atomic_ref<UINT32>(words[first + i]).load() : colour.atomicLoad(first + i);
      std::array<float, 4 * kLargestSide> channels;
      halvesToFloats(rowWords.data(), channels.data(), 4 * count);
      const auto column = static_cast<size_t>(firstX - left_);
      for (size_t i = 0; i < count; ++i) {
        words_[row * kLargestSide + column + i] = {rowWords[2 * i], rowWords[2 * i + 1]};
        luminances_[row][column + i] = luminanceOf(channels[4 * i], channels[4 * i + 1], channels[4 * i + 2]);
      }
    }
  }

  // Pixel (x, y)'s words and luminance, the pixel lying within the radius
  // of the group (inside the frame for its words).
  const std::array<uint32_t, 2>& words(INT64 x, INT64 y) const { return words_[slot(x, y)]; }
  float luminance(INT64 x, INT64 y) const { return luminances_[row(y)][column(x)]; }
  // Eight luminances from pixel (x, y) on along its row.
  const float* luminances(INT64 x, INT64 y) const { return &luminances_[row(y)][column(x)]; }
  // Notes the group's pixel (x, y) rewritten with `words`.
  void rewrite(INT64 x, INT64 y, const std::array<uint32_t, 2>& words) {
    words_[slot(x, y)] = words;
    luminances_[row(y)][column(x)] = firefly::luminance(words);
  }

  // Whether pixel (ox, oy) shows the surface of pixel (x, y): depth within
  // a tenth, normals within about 25 degrees. A normal is read only when
  // the depths agree.
  bool alike(INT64 x, INT64 y, UINT64 index, INT64 ox, INT64 oy, UINT64 otherIndex) {
    const float depthA = depth(slot(x, y), index);
    const float depthB = depth(slot(ox, oy), otherIndex);
    if (std::fabs(depthA - depthB) > 0.1f * std::fabs(depthA) + 1e-3f) return false;
    const float4& a = normal(slot(x, y), index);
    const float4& o = normal(slot(ox, oy), otherIndex);
    return a[0] * o[0] + a[1] * o[1] + a[2] * o[2] >= 0.9f;
  }

 private:
  static constexpr size_t kEntries = kLargestSide * kLargestSide;
  static constexpr std::uint8_t kDepthRead = 1, kNormalRead = 2;

  size_t row(INT64 y) const { return static_cast<size_t>(y - top_); }
  size_t column(INT64 x) const { return static_cast<size_t>(x - left_); }
  size_t slot(INT64 x, INT64 y) const { return row(y) * kLargestSide + column(x); }

  float depth(size_t at, UINT64 index) {
    if (!(read_[at] & kDepthRead)) {
      depths_[at] = depthView_.loadTyped(static_cast<UINT>(index))[0];
      read_[at] |= kDepthRead;
    }
    return depths_[at];
  }
  const float4& normal(size_t at, UINT64 index) {
    if (!(read_[at] & kNormalRead)) {
      normals_[at] = normalView_.loadTyped(static_cast<UINT>(index));
      read_[at] |= kNormalRead;
    }
    return normals_[at];
  }

  ViewReader normalView_, depthView_;
  INT64 left_, top_;
  std::array<std::array<uint32_t, 2>, kEntries> words_{};
  alignas(16) std::array<std::array<float, kStride>, kLargestSide> luminances_{};
  std::array<float, kEntries> depths_;
  std::array<float4, kEntries> normals_;
  std::array<std::uint8_t, kEntries> read_{};
};

// The first of the group's pixels x0 to x0 + 7 of row y that the unweighted
// filter tames (brighter than twice its brightest neighbour, or than the
// ceiling), or kGroup for none. The eight are weighed at once:
// the maximum of luminances from 0 on comes out the same in any order (a
// NaN is passed over, and -0 never replaces 0), and the limit's minimum
// takes its operands in std::min's order.
UINT firstToTame(const Neighbourhood& around, const FireflyConstants& c, INT64 x0, INT64 y, int radius) {
#if defined(__SSE2__)
  UINT tame = 0;
  for (UINT half = 0; half < kGroup; half += 4) {
    __m128 brightest = _mm_setzero_ps();
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dx = -radius; dx <= radius; ++dx) {
        if (dx == 0 && dy == 0) continue;
        brightest = _mm_max_ps(_mm_loadu_ps(around.luminances(x0 + dx, y + dy) + half), brightest);
      }
    }
    const __m128 limit = _mm_min_ps(_mm_set1_ps(c.ceiling), _mm_mul_ps(_mm_set1_ps(kNeighbourFactor), brightest));
    const __m128 l = _mm_loadu_ps(around.luminances(x0, y) + half);
    // Pixels outside the frame hold luminance 0: never tamed.
    const __m128 over = _mm_and_ps(_mm_cmpgt_ps(l, limit), _mm_cmpgt_ps(l, _mm_setzero_ps()));
    tame |= static_cast<UINT>(_mm_movemask_ps(over)) << half;
  }
  return tame ? static_cast<UINT>(std::countr_zero(tame)) : kGroup;
#else
  (void)around, (void)c, (void)x0, (void)y, (void)radius;
  return 0;
#endif
}

void filter(const ComputeGroup& g, int radius) {
  const Bindings& b = g.bindings;
  const auto c = b.constant<FireflyConstants>(0, 0);
  const UINT x0 = g.groupId[0] * kGroup, y0 = g.groupId[1] * kGroup;
  Neighbourhood around(b, c, x0, y0, radius);
  // The factors every pixel took, 1 until one is tamed.
  const bool factors = b.bufferElements(kUav, kFactorRegister) >= UINT64{c.width} * c.height;
  if (factors) {
    for (UINT y = y0; y < std::min(y0 + kGroup, c.height); ++y) {
      for (UINT x = x0; x < std::min(x0 + kGroup, c.width); ++x) b.store(kFactorRegister, UINT64{y} * c.width + x, 1.0f);
    }
  }
  for (UINT ty = 0; ty < kGroup; ++ty) {
    const UINT y = y0 + ty;
    if (y >= c.height) continue;
    // Unweighted, a row's pixels before the first it tames are left alone;
    // from that one on, each reads what the ones before it wrote.
    for (UINT tx = c.unweighted ? firstToTame(around, c, x0, y, radius) : 0; tx < kGroup; ++tx) {
      const UINT x = x0 + tx;
      if (x >= c.width) continue;
      const UINT64 pixel = static_cast<UINT64>(y) * c.width + x;
      const float l = around.luminance(x, y);
      float brightestAll = 0.0f;
      float brightestAlike = -1.0f;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          const INT64 nx = INT64{x} + dx, ny = INT64{y} + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= INT64{c.width} || ny >= INT64{c.height}) continue;
          const UINT64 other = static_cast<UINT64>(ny) * c.width + static_cast<UINT64>(nx);
          const float nl = around.luminance(nx, ny);
          brightestAll = std::max(brightestAll, nl);
          if (!c.unweighted && around.alike(x, y, pixel, nx, ny, other)) {
            brightestAlike = std::max(brightestAlike, nl);
          }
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
      const std::array<uint32_t, 2>& words = around.words(x, y);
      const std::array<uint32_t, 2> tamed{pack(words[0], true), pack(words[1], false)};
      b.atomicExchange(0, 2 * pixel, tamed[0]);
      b.atomicExchange(0, 2 * pixel + 1, tamed[1]);
      around.rewrite(x, y, tamed);
      if (factors) b.store(kFactorRegister, pixel, scale);
    }
  }
}

template <int Radius>
std::string registerFilter(const char* name) {
  // The neighbourhood's entries are sized for the largest radius.
  static_assert(Radius >= 1 && Radius <= kLargestRadius);
  ComputeKernel kernel;
  kernel.name = name;
  kernel.groupSize = {kGroup, kGroup, 1};
  kernel.bindings = {{kCbv, 0},          {kUav, 0}, {kUav, kFactorRegister}, {kSrv, 1}, {kSrv, 2},
                     {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0}};
  kernel.run = [](const ComputeGroup& g) { filter(g, Radius); };
  registerComputeKernel(kernel);
  return kernelToken(name);
}

// The guides' root constants sit in the space the chain's generic root
// signatures give theirs.
constexpr UINT kGuideConstantSpace = 10;

// The weighting guides from a frame's normal and depth, one pixel a thread.
void guides(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const UINT width = b.constant<UINT>(0, 0, kGuideConstantSpace), height = b.constant<UINT>(0, 4, kGuideConstantSpace);
  const ViewReader normalDepth(b, kSrv, 0);
  for (UINT ty = 0; ty < kGroup; ++ty) {
    for (UINT tx = 0; tx < kGroup; ++tx) {
      const UINT x = g.groupId[0] * kGroup + tx, y = g.groupId[1] * kGroup + ty;
      if (x >= width || y >= height) continue;
      const UINT64 pixel = UINT64{y} * width + x;
      const float4 v = normalDepth.loadHalf4(pixel);
      b.store(1, pixel, float4{v[0], v[1], v[2], 0.0f});
      b.store(2, pixel, v[3]);
    }
  }
}

}  // namespace firefly
}  // namespace

const std::string& fireflyGuidesToken() {
  static const std::string token = [] {
    ComputeKernel kernel;
    kernel.name = "Firefly Guides CSMain";
    kernel.groupSize = {firefly::kGroup, firefly::kGroup, 1};
    kernel.bindings = {{kCbv, 0, firefly::kGuideConstantSpace}, {kSrv, 0}, {kUav, 1}, {kUav, 2}};
    kernel.run = firefly::guides;
    registerComputeKernel(kernel);
    return kernelToken(kernel.name);
  }();
  return token;
}

const std::string& fireflyFilterToken() {
  static const std::string token = firefly::registerFilter<1>("Firefly Filter CSMain");
  return token;
}

const std::string& fireflyFilterLargeToken() {
  static const std::string token = firefly::registerFilter<2>("Firefly Filter Large CSMain");
  return token;
}

}  // namespace gpu::shaders
