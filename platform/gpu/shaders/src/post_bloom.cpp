/*
 * Runs the two pixel passes of a bloom chain on the CPU: one shrinks a level, cutting dark light
 * at iteration 0, and the other adds a scaled smaller level onto a larger one. Each pass has a
 * per-pixel and a per-row entry that share one arithmetic helper, so the formula lives in one
 * place. A prepare function resolves the bindings into a draw struct, which the entries get back
 * as an untyped pointer, so each must be registered with the prepare function of its own pass.
 * Registration happens when a token is first asked for.
 */
#include <algorithm>
#include <array>
#include <memory>

#include "gpu/kernels.h"
#include "gpu/post_kernels.h"
#include "post_register.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {
namespace bloom {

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

// The pointer loses its type but keeps the deleter of DownscaleDraw, so the struct is still
// destroyed properly.
std::shared_ptr<const void> prepareDownscale(const Bindings& b) { return std::make_shared<DownscaleDraw>(b); }

// The downscale of a sample of the larger level.
float4 downscaled(const DownscaleDraw& draw, float4 c) {
  const UINT iteration = draw.iteration;
  const float threshold = draw.threshold;
  if (iteration == 0) {
    const float luminance = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    // Scaling all three channels by one factor keeps the hue: luminance 4 with threshold 1 gives
    // 0.75, leaving luminance 3. The test also avoids dividing by zero.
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
  // Uninitialised and of fixed size, so row.count must not exceed kMaxRowPixels.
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

  // Members initialise in declaration order, so large must stay declared before width and height,
  // which read its size.
  explicit UpscaleDraw(const Bindings& b)
      : intensity(b.constant<float>(0, 0)),
        large(b, kSrv, 0),
        small(b, 1, kLinear),
        width(large.textureSize()[0]),
        height(large.textureSize()[1]) {}
};

std::shared_ptr<const void> prepareUpscale(const Bindings& b) { return std::make_shared<UpscaleDraw>(b); }

// The upscale at the pixel centred at (px, py), from its sample of the
// smaller level.
float4 upscaled(const UpscaleDraw& draw, float px, float py, const float4& small) {
  const float intensity = draw.intensity;
  const UINT width = draw.width, height = draw.height;
  // Truncation turns a centre into its texel, 7.5 into 7, and the clamp holds it to the last one.
  // A zero size gives 0, as width - 1 would wrap round.
  float4 large = draw.large.loadTyped(std::min(static_cast<UINT>(px), width ? width - 1 : 0),
                                      std::min(static_cast<UINT>(py), height ? height - 1 : 0));
  // Alpha stays that of the larger level.
  for (size_t i = 0; i < 3; ++i) large[i] += intensity * small[i];
  return large;
}

void upscale(const PixelInput& in, PixelOutput& out) {
  const auto& draw = *static_cast<const UpscaleDraw*>(in.prepared);
  out.colour[0] =
      upscaled(draw, in.position[0], in.position[1], draw.small.sample(in.varyings[0], in.varyings[1]));
}

void upscaleRow(const PixelRow& row, const RowVaryings& uv, PixelOutput* out) {
  const auto& draw = *static_cast<const UpscaleDraw*>(row.prepared);
  std::array<float4, kMaxRowPixels> small;
  draw.small.sampleRow(uv[0], uv[1], row.count, small.data());
  // Pixel centres, computed here because a row carries whole coordinates.
  const float y = static_cast<float>(row.y) + 0.5f;
  for (UINT i = 0; i < row.count; ++i) out[i].colour[0] = upscaled(draw, static_cast<float>(row.x + i) + 0.5f, y, small[i]);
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
  // The static makes later calls return the same string without registering again.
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
