#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "gpu/kernels.h"
#include "gpu/post/post_kernels.h"
#include "gpu/post/vector_half.h"
#include "gpu/view_readers.h"
#include "post_register.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {
namespace bloom {

// The kernels' four floats (gpu/kernel_bindings.h), also in a unity batch
// that has the shader maths' vector of that name in sight.
using float4 = gpu::float4;

constexpr UINT kLinear = 1;
constexpr auto kSampler = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;

// A downscale's constants and sampled level, resolved once a draw.
struct DownscaleDraw {
  UINT iteration;
  float threshold;
  SampledView source;

  explicit DownscaleDraw(const Bindings& b)
      : iteration(b.constant<UINT>(0, 0)), threshold(b.constant<float>(0, 4)), source(b, 0, kLinear) {}
};

std::shared_ptr<const void> prepareDownscale(const Bindings& b) { return std::make_shared<DownscaleDraw>(b); }

// The downscale of a sample of the larger level.
float4 downscaled(const DownscaleDraw& draw, float4 c) {
  const UINT iteration = draw.iteration;
  const float threshold = draw.threshold;
  // A non-finite sample (a texel of the image that is) adds nothing: spread
  // over the levels it would blot out a wide box of the bloomed image.
  for (size_t i = 0; i < 3; ++i) {
    if (!std::isfinite(c[i])) c[i] = 0.0f;
  }
  if (iteration == 0) {
    const float luminance = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    const float keep = luminance > 0.0f ? std::max(luminance - threshold, 0.0f) / luminance : 0.0f;
    for (size_t i = 0; i < 3; ++i) c[i] = std::max(c[i], 0.0f) * keep;
  }
  c[3] = 1.0f;
  return c;
}

void downscale(const PixelInput& in, PixelOutput& out) {
  const auto& draw = *static_cast<const DownscaleDraw*>(in.prepared);
  out.colour[0] = downscaled(draw, draw.source.sample(in.varyings[0], in.varyings[1]));
}

void downscaleRow(const PixelRow& row, const RowVaryings& uv, PixelOutput* out) {
  const auto& draw = *static_cast<const DownscaleDraw*>(row.prepared);
  std::array<float4, kMaxRowPixels> samples;
  draw.source.sampleRow(uv[0], uv[1], row.count, samples.data());
  for (UINT i = 0; i < row.count; ++i) out[i].colour[0] = downscaled(draw, samples[i]);
}

// An upscale's intensity, larger level and sampled smaller one, resolved
// once a draw.
struct UpscaleDraw {
  float intensity;
  ViewReader large;
  SampledView small;
  UINT width, height;
  // Whether the larger level's texels are four halves each, every one
  // inside its view: rows then read them without a check per pixel.
  bool largeRows;

  explicit UpscaleDraw(const Bindings& b)
      : intensity(b.constant<float>(0, 0)),
        large(b, kSrv, 0),
        small(b, 1, kLinear),
        width(large.textureSize()[0]),
        height(large.textureSize()[1]),
        largeRows(width > 0 && height > 0 && large.texelsAreFourHalves() && large.holdsTexels(width, height)) {}
};

std::shared_ptr<const void> prepareUpscale(const Bindings& b) { return std::make_shared<UpscaleDraw>(b); }

// The larger level's texel under the pixel centred at (px, py), clamped
// to the level.
std::array<UINT, 2> largeTexelOf(const UpscaleDraw& draw, float px, float py) {
  return {std::min(static_cast<UINT>(px), draw.width ? draw.width - 1 : 0),
          std::min(static_cast<UINT>(py), draw.height ? draw.height - 1 : 0)};
}

// The larger level's texel with the intensity times the smaller level's
// sample added to its red, green and blue. In one vector where SSE2 is
// (the same sums lane by lane): added channel by channel in place, the
// texel would be stored in parts and read back whole, a stall on every
// pixel.
float4 upscaled(const UpscaleDraw& draw, const float* large, const float4& small) {
  float4 out;
#if defined(__SSE2__)
  const __m128 texel = _mm_loadu_ps(large);
  const __m128 sum = _mm_add_ps(texel, _mm_mul_ps(_mm_set1_ps(draw.intensity), _mm_loadu_ps(small.data())));
  const __m128 alpha = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
  _mm_storeu_ps(out.data(), _mm_or_ps(_mm_andnot_ps(alpha, sum), _mm_and_ps(alpha, texel)));
#else
  std::copy_n(large, 4, out.begin());
  for (size_t i = 0; i < 3; ++i) out[i] += draw.intensity * small[i];
#endif
  return out;
}

void upscale(const PixelInput& in, PixelOutput& out) {
  const auto& draw = *static_cast<const UpscaleDraw*>(in.prepared);
  const auto [x, y] = largeTexelOf(draw, in.position[0], in.position[1]);
  out.colour[0] = upscaled(draw, draw.large.loadTyped(x, y).data(), draw.small.sample(in.varyings[0], in.varyings[1]));
}

void upscaleRow(const PixelRow& row, const RowVaryings& uv, PixelOutput* out) {
  const auto& draw = *static_cast<const UpscaleDraw*>(row.prepared);
  std::array<float4, kMaxRowPixels> small;
  draw.small.sampleRow(uv[0], uv[1], row.count, small.data());
  if (draw.largeRows && row.x + row.count <= draw.width && row.y < draw.height) {
    // The run's own texels of the larger level, decoded at once.
    std::array<float, 4 * kMaxRowPixels> large;
    halvesToFloats(draw.large.rowBytes(row.y) + UINT64{row.x} * kFourHalves, large.data(), 4 * size_t{row.count});
    for (UINT i = 0; i < row.count; ++i) out[i].colour[0] = upscaled(draw, &large[4 * i], small[i]);
    return;
  }
  const float py = static_cast<float>(row.y) + 0.5f;
  for (UINT i = 0; i < row.count; ++i) {
    const auto [x, y] = largeTexelOf(draw, static_cast<float>(row.x + i) + 0.5f, py);
    out[i].colour[0] = upscaled(draw, draw.large.loadTyped(x, y).data(), small[i]);
  }
}

// Single registers rather than an array: an array's views are resolved on
// each access.
std::vector<KernelBinding> bindings(UINT inputs) {
  std::vector<KernelBinding> list{{kCbv, 0}, {kSampler, 0}, {kSampler, 1}};
  for (UINT t = 0; t < inputs; ++t) list.push_back({kSrv, t});
  return list;
}

}  // namespace bloom
}  // namespace

const std::string& bloomDownscaleToken() {
  static const std::string token = registerPostPixel("Bloom Downscale PSMain", bloom::bindings(1), bloom::downscale,
                                                      bloom::prepareDownscale, bloom::downscaleRow);
  return token;
}

const std::string& bloomUpscaleToken() {
  static const std::string token = registerPostPixel("Bloom Upscale PSMain", bloom::bindings(2), bloom::upscale,
                                                      bloom::prepareUpscale, bloom::upscaleRow);
  return token;
}

}  // namespace gpu::shaders
