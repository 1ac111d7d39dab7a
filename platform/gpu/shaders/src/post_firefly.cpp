#include <algorithm>
#include <array>
#include <atomic>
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

// The large filter's radius: a group's neighbourhood holds pixels this far
// from its own.
constexpr int kLargestRadius = 2;

float half(uint32_t word, int upper) { return fromHalf(static_cast<UINT16>(upper ? word >> 16 : word & 0xFFFF)); }

float luminance(const std::array<uint32_t, 2>& w) {
  return 0.2126f * half(w[0], 0) + 0.7152f * half(w[0], 1) + 0.0722f * half(w[1], 0);
}

// A group's pixels and those at most `radius` from them, with what their
// reads gave, so that the group's later pixels decode nothing twice. The
// colour is rewritten in place as groups go (a group reads what earlier
// groups, and its own earlier pixels, wrote), so every colour read still
// loads the words, as the atomics see them, and decodes them again when
// they differ from those kept; depth and normal, which nothing writes, are
// decoded at their first use.
class Neighbourhood {
 public:
  // The group's pixels start at (x0, y0), in a frame of `pixels`.
  Neighbourhood(const Bindings& b, UINT x0, UINT y0, int radius, UINT64 pixels)
      : colour_(b, kUav, 0),
        normals_(b, kSrv, 1),
        depths_(b, kSrv, 2),
        // Two words a pixel; a frame of more words than 2^64 holds none.
        words_(colour_.alignedWords(pixels <= UINT64_MAX / 2 ? 2 * pixels : 0)),
        left_(static_cast<int>(x0) - radius),
        top_(static_cast<int>(y0) - radius),
        side_(static_cast<int>(kGroup) + 2 * radius) {}

  // The entry of pixel (x, y), which lies within the radius of the group.
  size_t slot(int x, int y) const { return static_cast<size_t>((y - top_) * side_ + (x - left_)); }

  // The luminance of pixel `index` (entry `at`) as its words read now, and
  // the words. The words are compared as read, in registers: comparing
  // them as one 8-byte value from `words` just stored as two 4-byte ones
  // would stall on every read.
  [[gnu::always_inline]] float luminanceAt(size_t at, UINT64 index, std::array<uint32_t, 2>& words) {
    const uint32_t low = word(2 * index), high = word(2 * index + 1);
    words = {low, high};
    Entry& e = entries_[at];
    if (!(read_[at] & kColourRead) || e.words[0] != low || e.words[1] != high) {
      e.words = {low, high};
      e.luminance = luminance(e.words);
      read_[at] |= kColourRead;
    }
    return e.luminance;
  }

  // Whether pixel `other` shows the surface of pixel `centre`: depth within
  // a tenth, normals within about 25 degrees. A normal is read only when
  // the depths agree.
  bool alike(size_t centre, UINT64 centreIndex, size_t other, UINT64 otherIndex) {
    const float depthA = depth(centre, centreIndex);
    const float depthB = depth(other, otherIndex);
    if (std::fabs(depthA - depthB) > 0.1f * std::fabs(depthA) + 1e-3f) return false;
    const float4& a = normal(centre, centreIndex);
    const float4& o = normal(other, otherIndex);
    return a[0] * o[0] + a[1] * o[1] + a[2] * o[2] >= 0.9f;
  }

 private:
  // An entry's values, each set at its first read (read_ says which).
  struct Entry {
    std::array<uint32_t, 2> words;
    float luminance;
    float depth;
    float4 normal;
  };
  static constexpr std::uint8_t kColourRead = 1, kDepthRead = 2, kNormalRead = 4;

  // Colour word `i` as the atomics see it.
  [[gnu::always_inline]] uint32_t word(UINT64 i) const {
    return words_ ? std::atomic_ref<UINT32>(words_[i]).load() : colour_.atomicLoad(i);
  }

  float depth(size_t at, UINT64 index) {
    Entry& e = entries_[at];
    if (!(read_[at] & kDepthRead)) {
      e.depth = depths_.loadTyped(static_cast<UINT>(index))[0];
      read_[at] |= kDepthRead;
    }
    return e.depth;
  }
  const float4& normal(size_t at, UINT64 index) {
    Entry& e = entries_[at];
    if (!(read_[at] & kNormalRead)) {
      e.normal = normals_.loadTyped(static_cast<UINT>(index));
      read_[at] |= kNormalRead;
    }
    return e.normal;
  }

  ViewReader colour_, normals_, depths_;
  UINT32* words_;  // the colour's words where every pixel's lie inside its view, else null
  int left_, top_, side_;
  static constexpr size_t kEntries = (kGroup + 2 * kLargestRadius) * (kGroup + 2 * kLargestRadius);
  std::array<Entry, kEntries> entries_;
  std::array<std::uint8_t, kEntries> read_{};
};

void filter(const ComputeGroup& g, int radius) {
  const Bindings& b = g.bindings;
  const auto c = b.constant<Constants>(0, 0);
  Neighbourhood around(b, g.groupId[0] * kGroup, g.groupId[1] * kGroup, radius, UINT64{c.width} * c.height);
  for (UINT ty = 0; ty < kGroup; ++ty) {
    for (UINT tx = 0; tx < kGroup; ++tx) {
      const UINT x = g.groupId[0] * kGroup + tx;
      const UINT y = g.groupId[1] * kGroup + ty;
      if (x >= c.width || y >= c.height) continue;
      const UINT64 pixel = static_cast<UINT64>(y) * c.width + x;
      const size_t centre = around.slot(static_cast<int>(x), static_cast<int>(y));
      std::array<uint32_t, 2> words;
      const float l = around.luminanceAt(centre, pixel, words);
      float brightestAll = 0.0f;
      float brightestAlike = -1.0f;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          const int nx = static_cast<int>(x) + dx;
          const int ny = static_cast<int>(y) + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= static_cast<int>(c.width) ||
              ny >= static_cast<int>(c.height))
            continue;
          const UINT64 other = static_cast<UINT64>(ny) * c.width + static_cast<UINT64>(nx);
          const size_t near = around.slot(nx, ny);
          std::array<uint32_t, 2> neighbourWords;
          const float nl = around.luminanceAt(near, other, neighbourWords);
          brightestAll = std::max(brightestAll, nl);
          if (!c.unweighted && around.alike(centre, pixel, near, other)) {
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
      b.atomicExchange(0, 2 * pixel, pack(words[0], true));
      b.atomicExchange(0, 2 * pixel + 1, pack(words[1], false));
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
  kernel.bindings = {{kCbv, 0}, {kUav, 0}, {kSrv, 1}, {kSrv, 2}, {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0}};
  kernel.run = [](const ComputeGroup& g) { filter(g, Radius); };
  registerComputeKernel(kernel);
  return kernelToken(name);
}

}  // namespace firefly
}  // namespace

const std::string& fireflyFilterToken() {
  static const std::string token = firefly::registerFilter<1>("Firefly Filter CSMain");
  return token;
}

const std::string& fireflyFilterLargeToken() {
  static const std::string token = firefly::registerFilter<2>("Firefly Filter Large CSMain");
  return token;
}

}  // namespace gpu::shaders
