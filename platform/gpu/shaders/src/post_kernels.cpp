#include "gpu/post_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "gpu/kernels.h"
#include "gpu/vector_half.h"
#include "post_register.h"
#include "range_types.h"

namespace gpu::shaders {
// Nested so that the names stay apart from other kernels' in unity builds.
namespace {
namespace post {

// The kernels' four floats (gpu/kernels.h), also in a unity batch that has
// the shader maths' vector of that name in sight.
using float4 = gpu::float4;

constexpr UINT kConstantSpace = 1;

// Pixel (x, y) of the draw from its centre position.
std::array<UINT, 2> pixelOf(const PixelInput& in) {
  return {static_cast<UINT>(std::max(in.position[0], 0.0f)), static_cast<UINT>(std::max(in.position[1], 0.0f))};
}

bool bound(const Bindings& b, UINT reg) {
  const auto [w, h] = b.textureSize(kSrv, reg);
  return (w > 0 && h > 0) || b.bufferElements(kSrv, reg) > 0;
}

// A post-process draw's constants, which denoised input it reads and its
// inputs' views, once a draw.
struct PostProcessDraw {
  float rawBlend;
  bool aiResult;
  UINT renderW, renderH, outW, outH;
  bool aiBound, denoisedBound;
  ViewReader denoised, raw, aiDenoised;
  // Whether every pixel's reads lie inside views of four halves a pixel,
  // packed: a row's then decode at once.
  bool halfRows;

  explicit PostProcessDraw(const Bindings& b)
      : rawBlend(std::min(b.constant<float>(0, 0), 1.0f)),
        aiResult(b.constant<UINT>(0, 4) != 0),
        renderW(std::max(b.constant<UINT>(0, 8), 1u)),
        renderH(std::max(b.constant<UINT>(0, 12), 1u)),
        outW(std::max(b.constant<UINT>(0, 16), 1u)),
        outH(std::max(b.constant<UINT>(0, 20), 1u)),
        aiBound(bound(b, 6)),
        denoisedBound(bound(b, 0)),
        denoised(b, kSrv, 0),
        raw(b, kSrv, 4),
        aiDenoised(b, kSrv, 6) {
    using FourHalves = std::array<UINT16, 4>;
    const bool denoisedRows = aiResult ? !aiBound || aiDenoised.holdsPackedElements<FourHalves>(UINT64{outW} * outH)
                              : !denoisedBound || (denoised.texelsAreFourHalves() && denoised.holdsTexels(renderW, renderH));
    halfRows = renderW == outW && raw.holdsPackedElements<FourHalves>(UINT64{renderW} * renderH) && denoisedRows;
  }
};

std::shared_ptr<const void> preparePostProcess(const Bindings& b) { return std::make_shared<PostProcessDraw>(b); }

// The raw colour's channels at `raw` blended with the denoised ones, alpha
// the raw one.
float4 blended(float rawBlend, const float* raw, const float* denoised) {
  float4 colour;
#if defined(__SSE2__)
  // In one vector, the same steps lane by lane: channel by channel the
  // colour would be stored in parts and read back whole.
  _mm_storeu_ps(colour.data(), _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(raw), _mm_set1_ps(rawBlend)),
                                          _mm_mul_ps(_mm_loadu_ps(denoised), _mm_set1_ps(1.0f - rawBlend))));
#else
  for (size_t c = 0; c < 4; ++c) colour[c] = raw[c] * rawBlend + denoised[c] * (1.0f - rawBlend);
#endif
  // The coverage is the raw image's: a denoiser's fourth channel holds its
  // own values (a variance, say).
  colour[3] = raw[3];
  return colour;
}

// The blend at output pixel (x, y), whose render-size pixel is (rx, ry).
float4 postProcessAt(const PostProcessDraw& draw, UINT x, UINT y, UINT rx, UINT ry) {
  const float rawBlend = draw.rawBlend;
  const float4 raw = draw.raw.loadHalf4(static_cast<UINT64>(ry) * draw.renderW + rx);
  float4 denoised = raw;
  if (draw.aiResult && draw.aiBound) {
    denoised = draw.aiDenoised.loadHalf4(static_cast<UINT64>(y) * draw.outW + x);
  } else if (!draw.aiResult && draw.denoisedBound) {
    denoised = draw.denoised.loadTyped(rx, ry);
  }
  return blended(rawBlend, raw.data(), denoised.data());
}

// The render-size column or row of an output one: c scaled by render / out.
UINT renderCoordinate(UINT c, UINT render, UINT out) { return std::min(c * render / out, render - 1); }

void postProcessPixel(const PixelInput& in, PixelOutput& out) {
  const auto& draw = *static_cast<const PostProcessDraw*>(in.prepared);
  const auto [x, y] = pixelOf(in);
  out.colour[0] = postProcessAt(draw, x, y, renderCoordinate(x, draw.renderW, draw.outW),
                                renderCoordinate(y, draw.renderH, draw.outH));
}

// A run of a row: its render-size row once, and where the render and output
// widths agree, each pixel's own column without a division.
void postProcessRow(const PixelRow& row, PixelOutput* out) {
  const auto& draw = *static_cast<const PostProcessDraw*>(row.prepared);
  const UINT ry = renderCoordinate(row.y, draw.renderH, draw.outH);
  if (draw.halfRows && row.x + row.count <= draw.renderW && row.y < draw.outH) {
    // The run's raw and denoised colours decoded at once, four floats a
    // pixel: the pixels' own columns, in rows as wide in both sizes.
    std::array<float, 4 * kMaxRowPixels> raw, denoised;
    const size_t halves = 4 * size_t{row.count};
    halvesToFloats(draw.raw.elementBytes(UINT64{ry} * draw.renderW + row.x, kFourHalves), raw.data(), halves);
    const float* source = raw.data();
    if (draw.aiResult && draw.aiBound) {
      halvesToFloats(draw.aiDenoised.elementBytes(UINT64{row.y} * draw.outW + row.x, kFourHalves), denoised.data(),
                     halves);
      source = denoised.data();
    } else if (!draw.aiResult && draw.denoisedBound) {
      halvesToFloats(draw.denoised.rowBytes(ry) + UINT64{row.x} * kFourHalves, denoised.data(), halves);
      source = denoised.data();
    }
    for (UINT i = 0; i < row.count; ++i) out[i].colour[0] = blended(draw.rawBlend, &raw[4 * i], &source[4 * i]);
    return;
  }
  const bool sameWidth = draw.renderW == draw.outW;
  for (UINT i = 0; i < row.count; ++i) {
    const UINT x = row.x + i;
    const UINT rx = sameWidth ? std::min(x, draw.renderW - 1) : renderCoordinate(x, draw.renderW, draw.outW);
    out[i].colour[0] = postProcessAt(draw, x, row.y, rx, ry);
  }
}

// Schlick's bias: slope 1 is the identity, smaller slopes lift the curve.
float schlickBias(float x, float slope) { return x / ((1.0f / slope - 1.0f) * (1.0f - x) + 1.0f); }

float contrast(float y, float slope) {
  if (slope == 1.0f) return y;
  // Steeper around mid-grey for slope < 1, flatter for slope > 1.
  return y < 0.5f ? 0.5f * schlickBias(2.0f * y, 1.0f / slope) : 1.0f - 0.5f * schlickBias(2.0f - 2.0f * y, 1.0f / slope);
}

constexpr UINT kAutoExposureValue = 17;
constexpr UINT kLutData = 0;  // structured buffer, space 1

// The look-up table on an sRGB-encoded colour, as the renderer's CPU
// sampler does it: index = (value - domain minimum) × scale, clamped to the
// table; trilinear for a 3D table (red fastest), linear per channel for 1D.
std::array<float, 3> applyLut(const Bindings& b, const FinalPassConstants& c, const std::array<float, 3>& colour) {
  const auto size = static_cast<int>(c.lutSideSize);
  std::array<int, 3> index{};
  std::array<float, 3> fraction{};
  for (size_t axis = 0; axis < 3; ++axis) {
    float v = (colour[axis] - c.lutDomainMin[axis]) * c.lutCubeSideInv[axis];
    v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, static_cast<float>(size - 1));
    index[axis] = std::clamp(static_cast<int>(std::floor(v)), 0, size - 2);
    fraction[axis] = v - static_cast<float>(index[axis]);
  }
  const auto entry = [&b](UINT64 i) { return b.load<std::array<float, 3>>(kSrv, kLutData, i, kConstantSpace); };
  std::array<float, 3> out{};
  if (c.lutIs3D) {
    const auto at = [&](int dr, int dg, int db) {
      return entry(static_cast<UINT64>((index[0] + dr) + (index[1] + dg) * size + (index[2] + db) * size * size));
    };
    for (size_t k = 0; k < 3; ++k) {
      const auto mix = [k](const std::array<float, 3>& a, const std::array<float, 3>& e, float t) {
        return a[k] + (e[k] - a[k]) * t;
      };
      const float c00 = mix(at(0, 0, 0), at(1, 0, 0), fraction[0]);
      const float c10 = mix(at(0, 1, 0), at(1, 1, 0), fraction[0]);
      const float c01 = mix(at(0, 0, 1), at(1, 0, 1), fraction[0]);
      const float c11 = mix(at(0, 1, 1), at(1, 1, 1), fraction[0]);
      const float lower = c00 + (c10 - c00) * fraction[1];
      const float upper = c01 + (c11 - c01) * fraction[1];
      out[k] = lower + (upper - lower) * fraction[2];
    }
  } else {
    for (size_t k = 0; k < 3; ++k) {
      const float a = entry(static_cast<UINT64>(index[k]))[k];
      const float e = entry(static_cast<UINT64>(index[k]) + 1)[k];
      out[k] = a + (e - a) * fraction[k];
    }
  }
  return out;
}

// One channel of a final pass before the look-up table: exposure, white
// balance, the filmic curve and gamma, then the HDR scale or the sRGB
// encoding.
float finalChannel(const FinalPassConstants& c, float exposure, size_t i, float source) {
  float v = std::max(source, 0.0f) * c.exposureAndWB[i] * exposure;
  if (c.whiteBalanceOn) v *= c.whiteBalance[i];
  if (c.filmicType == 1) {
    v = hableCurve(2.0f * v, c.hableShoStr + 0.05f, c.hableLinStr, c.hableLinAngle, c.hableToeStr) * c.hableYScale;
  }
  if (c.filmicGamma > 0.0f && c.filmicGamma != 1.0f) v = std::pow(std::max(v, 0.0f), 1.0f / c.filmicGamma);
  return c.hdrOn ? std::clamp(v * c.hdrWhiteLevel / 80.0f, 0.0f, c.hdrLuminanceClamp / 80.0f) : srgbEncode(v);
}

constexpr size_t kHalfCodes = 0x10000;

// What every pixel of a final pass shares: its constants, exposure and
// source view, and where the source holds four halves a texel, finalChannel
// of every half for each colour channel: a channel depends on its half
// alone, so a pixel looks its channels up (the same bits, without the
// curves' powers per pixel).
struct FinalPassDraw {
  FinalPassConstants constants;
  float exposure;
  ViewReader source;
  UINT width, height;
  std::vector<float> channels;  // kHalfCodes a channel, or empty

  explicit FinalPassDraw(const Bindings& b)
      : source(b, kSrv, 0), width(source.textureSize()[0]), height(source.textureSize()[1]) {}
};

std::shared_ptr<const void> prepareFinalPass(const Bindings& b) {
  auto d = std::make_shared<FinalPassDraw>(b);
  d->constants = b.constant<FinalPassConstants>(0, 0, kConstantSpace);
  d->exposure = std::exp2(d->constants.exposureBias);
  if (d->constants.autoExposureOn != 0 && bound(b, kAutoExposureValue))
    d->exposure *= std::exp2(b.load<float>(kSrv, kAutoExposureValue, 0));
  // The table costs as much as a frame of as many pixels as it has entries:
  // smaller frames work each channel out per pixel.
  if (UINT64{d->width} * d->height >= kHalfCodes && d->source.texelsAreFourHalves() &&
      d->source.holdsTexels(d->width, d->height)) {
    // A channel starts from its source held at 0 or above (std::max's +0
    // for a negative one): every negative half but -0 and the NaNs has the
    // channel of +0, worked out once.
    constexpr size_t kFirstNegative = 0x8001, kPastNegatives = 0xFC01;
    d->channels.resize(3 * kHalfCodes);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, 3 * kHalfCodes), [&d](const tbb::blocked_range<size_t>& codes) {
      for (size_t k = codes.begin(); k != codes.end(); ++k) {
        const size_t code = k % kHalfCodes;
        if (code >= kFirstNegative && code < kPastNegatives) continue;
        d->channels[k] = finalChannel(d->constants, d->exposure, k / kHalfCodes, fromHalf(static_cast<UINT16>(code)));
      }
    });
    for (size_t i = 0; i < 3; ++i) {
      const auto channel = d->channels.begin() + static_cast<std::ptrdiff_t>(i * kHalfCodes);
      std::fill(channel + kFirstNegative, channel + kPastNegatives, channel[0]);
    }
  }
  return d;
}

// The final pass at pixel (x, y). Its channels stay apart until the end:
// gathered channel by channel into one array, the colour would be stored
// in parts and read back whole, a stall on every pixel.
float4 finalPassAt(const Bindings& b, const FinalPassDraw& draw, UINT x, UINT y) {
  const FinalPassConstants& c = draw.constants;
  std::array<float, 3> colour;
  // Alpha (the pixel's coverage) passes through untouched but for its range.
  float alpha;
  if (!draw.channels.empty() && x < draw.width && y < draw.height) {
    std::array<UINT16, 4> halves;
    std::memcpy(halves.data(), draw.source.rowBytes(y) + UINT64{x} * sizeof halves, sizeof halves);
    colour = {draw.channels[halves[0]], draw.channels[kHalfCodes + halves[1]],
              draw.channels[2 * kHalfCodes + halves[2]]};
    alpha = fromHalf(halves[3]);
  } else {
    const float4 source = draw.source.loadTyped(x, y);
    colour = {finalChannel(c, draw.exposure, 0, source[0]), finalChannel(c, draw.exposure, 1, source[1]),
              finalChannel(c, draw.exposure, 2, source[2])};
    alpha = source[3];
  }
  alpha = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
  if (!c.hdrOn) {
    if (c.shouldApplyLUT && c.lutSideSize >= 2) {
      const std::array<float, 3> mapped = applyLut(b, c, colour);
      for (size_t i = 0; i < 3; ++i) colour[i] += (mapped[i] - colour[i]) * c.lutAmount;
    }
    const auto corrected = [&c](float v) { return std::clamp(contrast(v, c.contrastSlope), 0.0f, 1.0f); };
    return {corrected(colour[0]), corrected(colour[1]), corrected(colour[2]), alpha};
  }
  return {colour[0], colour[1], colour[2], alpha};
}

void finalPassPixel(const PixelInput& in, PixelOutput& out) {
  const auto [x, y] = pixelOf(in);
  out.colour[0] = finalPassAt(in.bindings, *static_cast<const FinalPassDraw*>(in.prepared), x, y);
}

void finalPassRow(const PixelRow& row, PixelOutput* out) {
  const auto& draw = *static_cast<const FinalPassDraw*>(row.prepared);
  for (UINT i = 0; i < row.count; ++i) out[i].colour[0] = finalPassAt(row.bindings, draw, row.x + i, row.y);
}

// Which layers a present draw lies over the result, and its target's
// channel order, once a draw.
struct PresentDraw {
  bool overlay, gizmos, blueFirst;
  SampledView result, overlayLayer, gizmoLayer;

  explicit PresentDraw(const Bindings& b)
      : overlay(b.constant<UINT>(0, 0) != 0 && bound(b, 1)),
        gizmos(bound(b, 3)),
        blueFirst(b.constant<UINT>(0, 44) != 0),
        result(b, 0, 0),
        overlayLayer(b, 1, 0),
        gizmoLayer(b, 3, 0) {}
};

std::shared_ptr<const void> preparePresent(const Bindings& b) { return std::make_shared<PresentDraw>(b); }

// `layer` over `colour` by the layer's alpha.
void layOver(float4& colour, const float4& layer) {
  for (size_t i = 0; i < 3; ++i) colour[i] = colour[i] * (1.0f - layer[3]) + layer[i] * layer[3];
}

// The presented colour from the result's sample and, when the draw lies
// them over it, the layers' samples.
float4 presented(const PresentDraw& draw, float4 colour, const float4& overlay, const float4& gizmo) {
  if (draw.overlay) layOver(colour, overlay);
  // The raster gizmos lie over everything else.
  if (draw.gizmos) layOver(colour, gizmo);
  // A target in the video encoder's order holds blue first.
  if (draw.blueFirst) std::swap(colour[0], colour[2]);
  colour[3] = 1.0f;
  return colour;
}

void resultPresentPixel(const PixelInput& in, PixelOutput& out) {
  const auto& draw = *static_cast<const PresentDraw*>(in.prepared);
  const float u = in.varyings[0], v = in.varyings[1];
  out.colour[0] = presented(draw, draw.result.sample(u, v), draw.overlay ? draw.overlayLayer.sample(u, v) : float4{},
                            draw.gizmos ? draw.gizmoLayer.sample(u, v) : float4{});
}

void resultPresentRow(const PixelRow& row, const RowVaryings& uv, PixelOutput* out) {
  const auto& draw = *static_cast<const PresentDraw*>(row.prepared);
  // The layers are read only where they are sampled.
  std::array<float4, kMaxRowPixels> result, overlay, gizmo;
  draw.result.sampleRow(uv[0], uv[1], row.count, result.data());
  if (draw.overlay) draw.overlayLayer.sampleRow(uv[0], uv[1], row.count, overlay.data());
  if (draw.gizmos) draw.gizmoLayer.sampleRow(uv[0], uv[1], row.count, gizmo.data());
  for (UINT i = 0; i < row.count; ++i) out[i].colour[0] = presented(draw, result[i], overlay[i], gizmo[i]);
}

struct Tokens {
  std::string vertex, postProcess, finalPass, resultPresent;
};

const Tokens& tokens() {
  static const Tokens made = [] {
    GraphicsKernel vertex;
    vertex.name = "post VSMain";
    vertex.varyingCount = 2;
    vertex.vertex = [](const VertexInput& in, VertexOutput& out) {
      const float4 p = in.attribute(0);
      const float4 uv = in.attribute(1);
      out.position = {p[0], p[1], p[2], 1.0f};
      out.varyings[0] = uv[0];
      out.varyings[1] = uv[1];
    };
    registerGraphicsKernel(vertex);

    Tokens t;
    t.vertex = kernelToken("post VSMain");
    t.postProcess = registerPostPixel("Post Process PSMain", {{kCbv, 0}, {kSrv, 0}, {kSrv, 4}, {kSrv, 6}},
                                      postProcessPixel, preparePostProcess, postProcessRow);
    t.finalPass = registerPostPixel(
        "Final Pass PSMain",
        {{kCbv, 0, kConstantSpace}, {kSrv, 0}, {kSrv, kAutoExposureValue}, {kSrv, kLutData, kConstantSpace}},
        finalPassPixel, prepareFinalPass, finalPassRow);
    t.resultPresent = registerPostPixel(
        "Result Present PSMain", {{kCbv, 0}, {kSrv, 0}, {kSrv, 1}, {kSrv, 3}, {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0}},
        resultPresentPixel, preparePresent, resultPresentRow);
    return t;
  }();
  return made;
}

}  // namespace post
}  // namespace

namespace {

GraphicsKernel postPixelKernel(const char* name, std::vector<KernelBinding> bindings,
                               void (*body)(const PixelInput&, PixelOutput&), bool readsVaryings,
                               std::function<std::shared_ptr<const void>(const Bindings&)> prepare) {
  GraphicsKernel kernel;
  kernel.name = name;
  kernel.varyingCount = 2;
  kernel.bindings = std::move(bindings);
  kernel.readsDerivatives = false;
  kernel.readsVaryings = readsVaryings;
  kernel.prepare = std::move(prepare);
  // Every pass's row entry sets its one target's colour for each pixel.
  kernel.rowColourTargets = 1;
  kernel.pixel = [body](const PixelInput& in, PixelOutput& out) {
    body(in, out);
    return true;
  };
  return kernel;
}

}  // namespace

std::string registerPostPixel(const char* name, std::vector<KernelBinding> bindings,
                              void (*body)(const PixelInput&, PixelOutput&),
                              std::function<std::shared_ptr<const void>(const Bindings&)> prepare,
                              void (*row)(const PixelRow&, PixelOutput*)) {
  GraphicsKernel kernel = postPixelKernel(name, std::move(bindings), body, false, std::move(prepare));
  if (row) kernel.row = row;
  registerGraphicsKernel(kernel);
  return kernelToken(name);
}

std::string registerPostPixel(const char* name, std::vector<KernelBinding> bindings,
                              void (*body)(const PixelInput&, PixelOutput&),
                              std::function<std::shared_ptr<const void>(const Bindings&)> prepare,
                              void (*row)(const PixelRow&, const RowVaryings&, PixelOutput*)) {
  GraphicsKernel kernel =
      postPixelKernel(name, std::move(bindings), body, true, std::move(prepare));
  kernel.interpolatedRow = row;
  registerGraphicsKernel(kernel);
  return kernelToken(name);
}

float srgbEncode(float linear) {
  const float v = std::clamp(linear, 0.0f, 1.0f);
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

float hableCurve(float x, float shoulder, float linear, float angle, float toe) {
  return (x * (shoulder * x + angle * linear) + 0.02f * toe) / (x * (shoulder * x + linear) + 0.3f * toe) -
         0.02f / 0.3f;
}

const std::string& postVertexToken() { return post::tokens().vertex; }
const std::string& postProcessPixelToken() { return post::tokens().postProcess; }
const std::string& finalPassPixelToken() { return post::tokens().finalPass; }
const std::string& resultPresentPixelToken() { return post::tokens().resultPresent; }

}  // namespace gpu::shaders
