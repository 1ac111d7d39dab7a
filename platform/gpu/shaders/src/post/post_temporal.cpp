#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include "gpu/kernels.h"
#include "gpu/post/post_kernels.h"
#include "gpu/post/vector_half.h"
#include "gpu/view_readers.h"
#include "post_register.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {
namespace temporal {

// The kernels' four floats (gpu/kernel_bindings.h), also in a unity batch
// that has the shader maths' vector of that name in sight.
using float4 = gpu::float4;

constexpr auto kTemporalSampler = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
constexpr UINT kTemporalLinear = 1;
constexpr float kHistoryWeight = 0.9f;

std::array<float, 2> motion(const Bindings& b, UINT reg, UINT64 index) { return b.load<std::array<float, 2>>(kSrv, reg, index); }

float length(const std::array<float, 2>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

// What every pixel of a TAA pass shares: the source's and the motion's
// views (the source is read ten times a pixel), the sampled history, the
// frame size and the first-frame flag.
struct TaaDraw {
  ViewReader source, motion;
  SampledView history;
  UINT width, height;
  bool first;
  // Whether the source's view holds its texels whole as four halves each
  // and the motion's holds two floats a pixel, packed: a run of a row then
  // decodes its neighbourhood's rows and reads its motion at once.
  bool halfRows;

  explicit TaaDraw(const Bindings& b)
      : source(b, kSrv, 0),
        motion(b, kSrv, 2),
        history(b, 1, kTemporalLinear),
        width(source.textureSize()[0]),
        height(source.textureSize()[1]),
        first(b.constant<UINT>(0, 0) != 0),
        halfRows(source.texelsAreFourHalves() && source.holdsTexels(width, height) &&
                 motion.holdsPackedElements<std::array<float, 2>>(UINT64{width} * height)) {}
};

std::shared_ptr<const void> prepareTaa(const Bindings& b) { return std::make_shared<TaaDraw>(b); }

// Where the pixel whose centre is (centreX, centreY), at texel (x, y) of
// the source, samples the history; nothing where it keeps its source (the
// first frame, or its motion leads out of the frame).
std::optional<std::array<float, 2>> historyAt(const TaaDraw& draw, float centreX, float centreY, UINT x, UINT y) {
  const UINT width = draw.width, height = draw.height;
  const std::array<float, 2> v = draw.motion.load<std::array<float, 2>>(static_cast<UINT64>(y) * width + x);
  const float px = centreX - v[0];
  const float py = centreY - v[1];
  if (draw.first || px < 0.0f || py < 0.0f || px > static_cast<float>(width) || py > static_cast<float>(height)) {
    return std::nullopt;
  }
  return std::array<float, 2>{px / static_cast<float>(width), py / static_cast<float>(height)};
}

// A texel's four values, held or in place.
const float* valuesOf(const float4& texel) { return texel.data(); }
const float* valuesOf(const float* texel) { return texel; }

// The history sampled for a pixel holding `source`, clamped to its
// neighbourhood and blended with it; neighbour(dx, dy) gives the source at
// (x + dx, y + dy), each coordinate clamped into the source, as a texel or
// a pointer to its four values.
template <class Neighbour>
float4 taaBlend(const float* source, const Neighbour& neighbour, const float4& history) {
  float4 result;
#if defined(__SSE2__)
  // The scalar steps below lane by lane: min and max take their operands in
  // the order that keeps std::min's and std::max's answers (NaN included),
  // and the clamp is std::clamp's max then min.
  const __m128 centre = _mm_loadu_ps(source);
  __m128 low = centre, high = centre;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const __m128 n = _mm_loadu_ps(valuesOf(neighbour(dx, dy)));
      low = _mm_min_ps(n, low);
      high = _mm_max_ps(n, high);
    }
  }
  const __m128 clamped = _mm_min_ps(high, _mm_max_ps(low, _mm_loadu_ps(history.data())));
  _mm_storeu_ps(result.data(), _mm_add_ps(_mm_mul_ps(_mm_set1_ps(kHistoryWeight), clamped),
                                          _mm_mul_ps(_mm_set1_ps(1.0f - kHistoryWeight), centre)));
#else
  float4 low{source[0], source[1], source[2], source[3]}, high = low;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const float* n = valuesOf(neighbour(dx, dy));
      for (size_t c = 0; c < 4; ++c) {
        low[c] = std::min(low[c], n[c]);
        high[c] = std::max(high[c], n[c]);
      }
    }
  }
  for (size_t c = 0; c < 4; ++c)
    result[c] = kHistoryWeight * std::clamp(history[c], low[c], high[c]) + (1.0f - kHistoryWeight) * source[c];
#endif
  return result;
}

// The result at the pixel whose centre is (centreX, centreY), at texel
// (x, y) of the source holding `source`.
template <class Neighbour>
float4 taaAt(const TaaDraw& draw, float centreX, float centreY, UINT x, UINT y, const float4& source,
             const Neighbour& neighbour) {
  const auto at = historyAt(draw, centreX, centreY, x, y);
  return at ? taaBlend(source.data(), neighbour, draw.history.sample((*at)[0], (*at)[1])) : source;
}

int clampedTo(int c, UINT size) { return std::clamp(c, 0, static_cast<int>(size) - 1); }

void taa(const PixelInput& in, PixelOutput& out) {
  const auto& draw = *static_cast<const TaaDraw*>(in.prepared);
  const ViewReader& sourceView = draw.source;
  const UINT x = std::min(static_cast<UINT>(in.position[0]), draw.width - 1);
  const UINT y = std::min(static_cast<UINT>(in.position[1]), draw.height - 1);
  const auto neighbour = [&](int dx, int dy) {
    return sourceView.loadTyped(static_cast<UINT>(clampedTo(static_cast<int>(x) + dx, draw.width)),
                                static_cast<UINT>(clampedTo(static_cast<int>(y) + dy, draw.height)));
  };
  out.colour[0] = taaAt(draw, in.position[0], in.position[1], x, y, sourceView.loadTyped(x, y), neighbour);
}

// A run inside the source with its rows y - 1, y and y + 1 decoded at once
// over columns x - 1 to x + count; else pixel by pixel.
void taaRow(const PixelRow& row, PixelOutput* out) {
  const auto& draw = *static_cast<const TaaDraw*>(row.prepared);
  if (!draw.halfRows || row.x + row.count > draw.width || row.y >= draw.height) {
    return forEachPixelOf(row, out, taa);
  }
  const int first = clampedTo(static_cast<int>(row.x) - 1, draw.width);
  const int last = clampedTo(static_cast<int>(row.x + row.count), draw.width);
  // Four values a texel.
  std::array<std::array<float, 4 * (kMaxRowPixels + 2)>, 3> rows;
  for (int r = 0; r < 3; ++r) {
    const auto y = static_cast<UINT>(clampedTo(static_cast<int>(row.y) + r - 1, draw.height));
    halvesToFloats(draw.source.rowBytes(y) + UINT64(first) * kFourHalves, rows[static_cast<size_t>(r)].data(),
                   4 * static_cast<std::size_t>(last - first + 1));
  }
  // Each pixel's history coordinate, as historyAt gives it, from the run's
  // motion read at once: four pixels at a time where SSE2 is.
  const auto* motion = reinterpret_cast<const float*>(
      draw.motion.elementBytes(UINT64{row.y} * draw.width + row.x, sizeof(std::array<float, 2>)));
  std::array<float, kMaxRowPixels> u, v;
  std::array<bool, kMaxRowPixels> keeps;  // the pixel keeps its source
  const float centreY = static_cast<float>(row.y) + 0.5f;
  UINT i = 0;
#if defined(__SSE2__)
  const __m128 width = _mm_set1_ps(static_cast<float>(draw.width));
  const __m128 height = _mm_set1_ps(static_cast<float>(draw.height));
  for (; i + 4 <= row.count; i += 4) {
    const __m128 pair0 = _mm_loadu_ps(motion + 2 * i), pair1 = _mm_loadu_ps(motion + 2 * i + 4);
    const __m128 centreX = _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(row.x + i)),
                                                                    _mm_set_epi32(3, 2, 1, 0))),
                                      _mm_set1_ps(0.5f));
    const __m128 px = _mm_sub_ps(centreX, _mm_shuffle_ps(pair0, pair1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128 py = _mm_sub_ps(_mm_set1_ps(centreY), _mm_shuffle_ps(pair0, pair1, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128 outside = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(px, _mm_setzero_ps()), _mm_cmplt_ps(py, _mm_setzero_ps())),
                                     _mm_or_ps(_mm_cmpgt_ps(px, width), _mm_cmpgt_ps(py, height)));
    _mm_storeu_ps(&u[i], _mm_div_ps(px, width));
    _mm_storeu_ps(&v[i], _mm_div_ps(py, height));
    const int kept = _mm_movemask_ps(outside);
    for (UINT k = 0; k < 4; ++k) keeps[i + k] = draw.first || (kept >> k & 1);
  }
#endif
  for (; i < row.count; ++i) {
    const auto at = historyAt(draw, static_cast<float>(row.x + i) + 0.5f, centreY, row.x + i, row.y);
    keeps[i] = !at;
    if (at) {
      u[i] = (*at)[0];
      v[i] = (*at)[1];
    }
  }
  // The history of the pixels that sample it, sampled as one row.
  std::array<UINT, kMaxRowPixels> sampled;  // the pixel's entry of `history`, or kMaxRowPixels
  UINT samples = 0;
  for (i = 0; i < row.count; ++i) {
    if (keeps[i]) {
      sampled[i] = kMaxRowPixels;
      continue;
    }
    u[samples] = u[i];
    v[samples] = v[i];
    sampled[i] = samples++;
  }
  std::array<float4, kMaxRowPixels> history;
  draw.history.sampleRow(u.data(), v.data(), samples, history.data());
  for (i = 0; i < row.count; ++i) {
    const int x = static_cast<int>(row.x + i);
    // The neighbourhood's columns' first values in the decoded rows, the
    // columns clamped into the source.
    const std::array<size_t, 3> columns{static_cast<size_t>(4 * (clampedTo(x - 1, draw.width) - first)),
                                        static_cast<size_t>(4 * (x - first)),
                                        static_cast<size_t>(4 * (clampedTo(x + 1, draw.width) - first))};
    const auto neighbour = [&](int dx, int dy) {
      return rows[static_cast<size_t>(dy + 1)].data() + columns[static_cast<size_t>(dx + 1)];
    };
    const float* source = neighbour(0, 0);
    out[i].colour[0] = sampled[i] == kMaxRowPixels ? float4{source[0], source[1], source[2], source[3]}
                                                   : taaBlend(source, neighbour, history[sampled[i]]);
  }
}

struct TileConstants {
  UINT tileSize, width, height, checkerOn, renderWidth, renderHeight;
};

void tileMax(const PixelInput& in, PixelOutput& out) {
  const Bindings& b = in.bindings;
  const auto c = b.constant<TileConstants>(0, 0);
  const UINT tx = static_cast<UINT>(in.position[0]);
  const UINT ty = static_cast<UINT>(in.position[1]);
  std::array<float, 2> longest{};
  for (UINT y = ty * c.tileSize; y < std::min((ty + 1) * c.tileSize, c.height); ++y) {
    for (UINT x = tx * c.tileSize; x < std::min((tx + 1) * c.tileSize, c.width); ++x) {
      // The colour's pixel at render size.
      const UINT rx = std::min(x * c.renderWidth / std::max(c.width, 1u), c.renderWidth - 1);
      const UINT ry = std::min(y * c.renderHeight / std::max(c.height, 1u), c.renderHeight - 1);
      const UINT64 index = static_cast<UINT64>(ry) * c.renderWidth + rx;
      std::array<float, 2> v = motion(b, 0, index);
      if (c.checkerOn) {
        const std::array<float, 2> checker = motion(b, 1, index);
        if (length(checker) > length(v)) v = checker;
      }
      if (length(v) > length(longest)) longest = v;
    }
  }
  out.colour[0] = {longest[0], longest[1], 0.0f, 1.0f};
}

void neighborMax(const PixelInput& in, PixelOutput& out) {
  const Bindings& b = in.bindings;
  const auto [width, height] = b.textureSize(kSrv, 0);
  const int tx = static_cast<int>(in.position[0]);
  const int ty = static_cast<int>(in.position[1]);
  float4 longest{};
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int x = tx + dx, y = ty + dy;
      if (x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height)) continue;
      const float4 v = b.loadTyped(kSrv, 0, static_cast<UINT>(x), static_cast<UINT>(y));
      if (v[0] * v[0] + v[1] * v[1] > longest[0] * longest[0] + longest[1] * longest[1]) longest = v;
    }
  }
  out.colour[0] = {longest[0], longest[1], 0.0f, 1.0f};
}

struct MainConstants {
  float exposureTime, frameRate;
  UINT tileSize, usingAI, checkerOn, renderWidth, renderHeight;
};

constexpr int kSamples = 15;

void mainPass(const PixelInput& in, PixelOutput& out) {
  const Bindings& b = in.bindings;
  const auto c = b.constant<MainConstants>(0, 0);
  const std::array<UINT, 2> size = b.textureSize(kSrv, 3);
  const UINT width = size[0];
  const UINT height = size[1];
  const float fx = in.position[0], fy = in.position[1];
  const UINT x = std::min(static_cast<UINT>(fx), width - 1);
  const UINT y = std::min(static_cast<UINT>(fy), height - 1);
  const float shutter = c.exposureTime > 0.0f && c.frameRate > 0.0f ? c.exposureTime * c.frameRate : 1.0f;
  const float4 nmax = b.loadTyped(kSrv, 2, x / c.tileSize, y / c.tileSize);
  const float4 centre = b.loadTyped(kSrv, 3, x, y);
  const float sx = nmax[0] * shutter, sy = nmax[1] * shutter;
  if (sx * sx + sy * sy < 0.25f) {
    out.colour[0] = centre;
    return;
  }
  const auto renderIndex = [&c, width, height](UINT px, UINT py) {
    const UINT rx = std::min(px * c.renderWidth / std::max(width, 1u), c.renderWidth - 1);
    const UINT ry = std::min(py * c.renderHeight / std::max(height, 1u), c.renderHeight - 1);
    return static_cast<UINT64>(ry) * c.renderWidth + rx;
  };
  const auto depthAt = [&b, &renderIndex](UINT px, UINT py) {
    return b.load<std::array<UINT16, 4>>(kSrv, 4, renderIndex(px, py))[3];
  };
  const float centreDepth = fromHalf(depthAt(x, y));
  float4 sum{};
  float weights = 0.0f;
  for (int i = 0; i < kSamples; ++i) {
    const float t = (static_cast<float>(i) + 0.5f) / kSamples - 0.5f;
    const int px = std::clamp(static_cast<int>(std::floor(fx + t * sx)), 0, static_cast<int>(width) - 1);
    const int py = std::clamp(static_cast<int>(std::floor(fy + t * sy)), 0, static_cast<int>(height) - 1);
    const auto ux = static_cast<UINT>(px), uy = static_cast<UINT>(py);
    const float distance = std::fabs(t) * std::sqrt(sx * sx + sy * sy);
    const std::array<float, 2> own = motion(b, 0, renderIndex(ux, uy));
    const float reach = length(own) * shutter;
    const bool behind = fromHalf(depthAt(ux, uy)) >= centreDepth;
    const float w = (reach >= distance || behind || i == kSamples / 2) ? 1.0f : 0.0f;
    const float4 colour = b.loadTyped(kSrv, 3, ux, uy);
    for (size_t k = 0; k < 4; ++k) sum[k] += w * colour[k];
    weights += w;
  }
  for (size_t k = 0; k < 4; ++k) sum[k] = weights > 0.0f ? sum[k] / weights : centre[k];
  out.colour[0] = sum;
}

std::vector<KernelBinding> bindings(UINT inputs, bool samplers, bool constants = true) {
  // Single registers rather than an array: an array's views are resolved
  // on each access.
  std::vector<KernelBinding> list;
  for (UINT t = 0; t < inputs; ++t) list.push_back({kSrv, t});
  if (constants) list.push_back({kCbv, 0});
  if (samplers) {
    list.push_back({kTemporalSampler, 0});
    list.push_back({kTemporalSampler, 1});
  }
  return list;
}

}  // namespace temporal
}  // namespace

const std::string& taaToken() {
  static const std::string token = registerPostPixel("TAA PSMain", temporal::bindings(4, true), temporal::taa,
                                                     temporal::prepareTaa, temporal::taaRow);
  return token;
}

const std::string& motionBlurTileMaxToken() {
  static const std::string token =
      registerPostPixel("MB Tile Max PSMain", temporal::bindings(2, false), temporal::tileMax);
  return token;
}

const std::string& motionBlurNeighborMaxToken() {
  static const std::string token =
      registerPostPixel("MB Neighbor Max PSMain", temporal::bindings(1, false, false), temporal::neighborMax);
  return token;
}

const std::string& motionBlurMainToken() {
  static const std::string token = registerPostPixel("MB Main PSMain", temporal::bindings(5, false), temporal::mainPass);
  return token;
}

}  // namespace gpu::shaders
