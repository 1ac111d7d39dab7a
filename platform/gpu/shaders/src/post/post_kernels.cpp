#include "gpu/post/post_kernels.h"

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
#include "gpu/post/vector_half.h"
#include "gpu/view_readers.h"
#include "post_debug_views.h"
#include "post_grading.h"
#include "post_register.h"
#include "range_types.h"

namespace gpu::shaders {
// Nested so that the names stay apart from other kernels' in unity builds.
namespace {
namespace post {

// The kernels' four floats (gpu/kernel_bindings.h), also in a unity batch
// that has the shader maths' vector of that name in sight.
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

constexpr UINT kAutoExposureValue = 17;
constexpr UINT kPinAtlas = 24;
constexpr UINT kLutData = 0;  // structured buffer, space 1
constexpr UINT kPinPositions = 1;  // structured buffer, space 1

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

// One channel's own steps: exposure, white balance with its tint on green,
// highlight burn, the filmic curve and gamma, then the HDR scale or the
// sRGB encoding.
float finalChannel(const FinalPassConstants& c, float exposure, size_t i, float source) {
  float v = std::max(source, 0.0f) * c.exposureAndWB[i] * exposure;
  if (c.whiteBalanceOn) {
    v *= c.whiteBalance[i];
    if (i == 1) v = std::max(grading::tintedGreen(v, c.whiteBalanceTint), 0.0f);
  }
  v = grading::highlightBurn(v, c.hilightBurn);
  if (c.filmicType == 1) {
    v = hableCurve(2.0f * v, c.hableShoStr + 0.05f, c.hableLinStr, c.hableLinAngle, c.hableToeStr) * c.hableYScale;
  } else if (c.filmicType == 2) {
    v = grading::ampasCurve(v);
  }
  if (c.filmicGamma > 0.0f && c.filmicGamma != 1.0f) v = std::pow(std::max(v, 0.0f), 1.0f / c.filmicGamma);
  return c.hdrOn ? std::max(v * c.hdrWhiteLevel / 80.0f, 0.0f) : srgbEncode(v);
}

// The steps across channels, in order: hue, saturation and lightness; for
// 8-bit output the look-up table and the contrast curve; colour balance;
// the clamp to [0, 1] (HDR: to the luminance clamp / 80).
std::array<float, 3> gradedColour(const Bindings& b, const FinalPassConstants& c, std::array<float, 3> colour) {
  if (c.hslCorrection[0] != 0.0f || c.hslCorrection[1] != 0.0f || c.hslCorrection[2] != 0.0f)
    colour = grading::hslCorrected(colour, c.hslCorrection);
  if (!c.hdrOn) {
    if (c.shouldApplyLUT && c.lutSideSize >= 2) {
      std::array<float, 3> clamped;
      for (size_t i = 0; i < 3; ++i) clamped[i] = std::clamp(colour[i], 0.0f, 1.0f);
      const std::array<float, 3> mapped = applyLut(b, c, clamped);
      for (size_t i = 0; i < 3; ++i) colour[i] = clamped[i] + (mapped[i] - clamped[i]) * c.lutAmount;
    }
    if (c.contrastSlope != 1.0f)
      for (float& v : colour) v = grading::contrastCurve(v, c.contrastBias);
  }
  if (c.colorBalanceOn) colour = grading::colourBalanced(colour, c);
  const float top = c.hdrOn ? c.hdrLuminanceClamp / 80.0f : 1.0f;
  for (float& v : colour) v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, top);
  return colour;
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
  // Overscan trims this many source pixels off each side (held below half
  // the image), the rest stretched over the output.
  std::array<float, 2> trim{};
  // Whether pixels read the source between its texels (overscan or
  // chromatic aberration).
  bool resamples = false;
  // The session's pins that show an icon of the atlas, farthest first, and
  // the icons' size.
  std::vector<FinalPassPin> pins;
  ViewReader pinAtlas;
  UINT iconWidth = 0, iconHeight = 0;
  UINT atlasWidth = 0, atlasHeight = 0;

  explicit FinalPassDraw(const Bindings& b)
      : source(b, kSrv, 0),
        width(source.textureSize()[0]),
        height(source.textureSize()[1]),
        pinAtlas(b, kSrv, kPinAtlas) {}
};

// The pins the constants and bindings give, each inside the atlas.
void preparePins(const Bindings& b, FinalPassDraw& d) {
  const FinalPassConstants& c = d.constants;
  if ((c.dalmoPinFlags & 1u) == 0 || c.dalmoPinCount == 0 || !(c.dalmoPinSize >= 1.0f) || c.dalmoPinExtra == 0)
    return;
  d.iconWidth = static_cast<UINT>(c.dalmoPinSize);
  d.iconHeight = c.dalmoPinExtra;
  const auto [atlasWidth, atlasHeight] = d.pinAtlas.textureSize();
  if (atlasWidth == 0 || atlasHeight == 0) return;
  d.atlasWidth = atlasWidth;
  d.atlasHeight = atlasHeight;
  const UINT64 count = std::min<UINT64>(c.dalmoPinCount, b.bufferElements(kSrv, kPinPositions, kConstantSpace));
  for (UINT64 i = 0; i < count; ++i) {
    const auto pin = b.load<FinalPassPin>(kSrv, kPinPositions, i, kConstantSpace);
    const bool known = pin.icon >= 0 && static_cast<UINT>(pin.icon) < c.dalmoSpriteCount;
    if (known && std::isfinite(pin.x) && std::isfinite(pin.y)) d.pins.push_back(pin);
  }
}


std::shared_ptr<const void> prepareFinalPass(const Bindings& b) {
  auto d = std::make_shared<FinalPassDraw>(b);
  d->constants = b.constant<FinalPassConstants>(0, 0, kConstantSpace);
  d->exposure = std::exp2(d->constants.exposureBias);
  if (d->constants.autoExposureOn != 0 && bound(b, kAutoExposureValue))
    d->exposure *= std::exp2(b.load<float>(kSrv, kAutoExposureValue, 0));
  const std::array<UINT, 2> size{d->width, d->height};
  for (size_t axis = 0; axis < 2; ++axis) {
    const int32_t most = size[axis] > 1 ? static_cast<int32_t>((size[axis] - 1) / 2) : 0;
    d->trim[axis] = static_cast<float>(std::clamp(d->constants.overscan[axis], 0, most));
  }
  d->resamples = d->trim[0] > 0.0f || d->trim[1] > 0.0f || d->constants.chromaticAber != 0.0f;
  preparePins(b, *d);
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

// A pixel's channels after their own steps, and its alpha (the coverage,
// passed through but for its range).
struct Channels {
  std::array<float, 3> colour;
  float alpha;
};

float coverage(float alpha) { return std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f); }

// At source texel (x, y). Its channels stay apart until the end: gathered
// channel by channel into one array, the colour would be stored in parts
// and read back whole, a stall on every pixel.
Channels channelsAt(const FinalPassDraw& draw, UINT x, UINT y) {
  const FinalPassConstants& c = draw.constants;
  if (!draw.channels.empty() && x < draw.width && y < draw.height) {
    std::array<UINT16, 4> halves;
    std::memcpy(halves.data(), draw.source.rowBytes(y) + UINT64{x} * sizeof halves, sizeof halves);
    return {{draw.channels[halves[0]], draw.channels[kHalfCodes + halves[1]],
             draw.channels[2 * kHalfCodes + halves[2]]},
            coverage(fromHalf(halves[3]))};
  }
  const float4 source = draw.source.loadTyped(x, y);
  return {{finalChannel(c, draw.exposure, 0, source[0]), finalChannel(c, draw.exposure, 1, source[1]),
           finalChannel(c, draw.exposure, 2, source[2])},
          coverage(source[3])};
}

// At a point of the source in pixels (texel centres at + 0.5), from its
// bilinear sample, clamped to the edge.
Channels channelsAtPoint(const FinalPassDraw& draw, float px, float py) {
  const float fx = std::clamp(px - 0.5f, 0.0f, static_cast<float>(std::max(draw.width, 1u) - 1));
  const float fy = std::clamp(py - 0.5f, 0.0f, static_cast<float>(std::max(draw.height, 1u) - 1));
  const auto x0 = static_cast<UINT>(fx), y0 = static_cast<UINT>(fy);
  const UINT x1 = std::min(x0 + 1, std::max(draw.width, 1u) - 1), y1 = std::min(y0 + 1, std::max(draw.height, 1u) - 1);
  const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
  const auto mix = [](const float4& a, const float4& e, float t) {
    float4 m;
    for (size_t i = 0; i < 4; ++i) m[i] = a[i] + (e[i] - a[i]) * t;
    return m;
  };
  const float4 source = mix(mix(draw.source.loadTyped(x0, y0), draw.source.loadTyped(x1, y0), tx),
                            mix(draw.source.loadTyped(x0, y1), draw.source.loadTyped(x1, y1), tx), ty);
  const FinalPassConstants& c = draw.constants;
  return {{finalChannel(c, draw.exposure, 0, source[0]), finalChannel(c, draw.exposure, 1, source[1]),
           finalChannel(c, draw.exposure, 2, source[2])},
          coverage(source[3])};
}

// The chromatic aberration's radial scale of each channel's sample point:
// red spreads out and blue in by 2% of the distance from the centre for
// a value of 1 (the other way round for -1).
constexpr std::array<float, 3> kAberrationSpread{0.02f, 0.0f, -0.02f};

// The final pass at output pixel (x, y): a debug view where one is chosen
// for its side of the comparison line; the source as it is when it is
// already corrected; else the colour steps at the pixel's place in the
// overscan-trimmed source, each channel at its own place under chromatic
// aberration.
float4 finalPassAt(const Bindings& b, const FinalPassDraw& draw, UINT x, UINT y) {
  const FinalPassConstants& c = draw.constants;
  const bool sideB = c.debugTextureIdB != 0 &&
                     static_cast<float>(x) + 0.5f > c.debugTexCmpLine * static_cast<float>(draw.width);
  if (const int32_t view = sideB ? c.debugTextureIdB : c.debugTextureId; view != 0)
    return finalPassDebugView(b, c, view, x, y, draw.width, draw.height);
  if (c.colorCorrected != 0) {
    const float4 source = draw.source.loadTyped(x, y);
    const float scale = c.hdrOn ? c.hdrWhiteLevel / 80.0f : 1.0f, top = c.hdrOn ? c.hdrLuminanceClamp / 80.0f : 1.0f;
    float4 out;
    for (size_t i = 0; i < 3; ++i) out[i] = std::isnan(source[i]) ? 0.0f : std::clamp(source[i] * scale, 0.0f, top);
    out[3] = coverage(source[3]);
    return out;
  }
  if (!draw.resamples) {
    const Channels own = channelsAt(draw, x, y);
    const std::array<float, 3> graded = gradedColour(b, c, own.colour);
    return {graded[0], graded[1], graded[2], own.alpha};
  }
  const float w = static_cast<float>(draw.width), h = static_cast<float>(draw.height);
  const float px = draw.trim[0] + (static_cast<float>(x) + 0.5f) * (w - 2.0f * draw.trim[0]) / std::max(w, 1.0f);
  const float py = draw.trim[1] + (static_cast<float>(y) + 0.5f) * (h - 2.0f * draw.trim[1]) / std::max(h, 1.0f);
  if (c.chromaticAber == 0.0f) {
    const Channels own = channelsAtPoint(draw, px, py);
    const std::array<float, 3> graded = gradedColour(b, c, own.colour);
    return {graded[0], graded[1], graded[2], own.alpha};
  }
  float4 out{};
  for (size_t i = 0; i < 3; ++i) {
    const float spread = 1.0f + kAberrationSpread[i] * c.chromaticAber;
    const Channels at = channelsAtPoint(draw, 0.5f * w + (px - 0.5f * w) * spread, 0.5f * h + (py - 0.5f * h) * spread);
    out[i] = gradedColour(b, c, at.colour)[i];
    if (i == 1) out[3] = at.alpha;
  }
  return out;
}

float srgbDecode(float encoded) {
  return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

// The pins' icons over the pass's colour at output pixel (x, y).
float4 withPins(const FinalPassDraw& draw, float4 colour, UINT x, UINT y) {
  const FinalPassConstants& c = draw.constants;
  const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
  for (const FinalPassPin& pin : draw.pins) {
    const float u = std::floor(px - (pin.x - 0.5f * static_cast<float>(draw.iconWidth)));
    const float v = std::floor(py - (pin.y - static_cast<float>(draw.iconHeight)));
    if (u < 0.0f || v < 0.0f || u >= static_cast<float>(draw.iconWidth) || v >= static_cast<float>(draw.iconHeight))
      continue;
    // The texel at the same place of the atlas as stored, whatever its size.
    const float atlasX = (static_cast<float>(pin.icon) + (u + 0.5f) / static_cast<float>(draw.iconWidth)) /
                         static_cast<float>(c.dalmoSpriteCount) * static_cast<float>(draw.atlasWidth);
    const float atlasY = (v + 0.5f) / static_cast<float>(draw.iconHeight) * static_cast<float>(draw.atlasHeight);
    const float4 texel = draw.pinAtlas.loadTyped(std::min(static_cast<UINT>(atlasX), draw.atlasWidth - 1),
                                                 std::min(static_cast<UINT>(atlasY), draw.atlasHeight - 1));
    const float a = coverage(texel[3]);
    for (size_t i = 0; i < 3; ++i) {
      const float icon = c.hdrOn ? srgbDecode(texel[i]) * c.hdrWhiteLevel / 80.0f : texel[i];
      colour[i] = icon * a + colour[i] * (1.0f - a);
    }
    colour[3] = a + colour[3] * (1.0f - a);
  }
  return colour;
}

void finalPassPixel(const PixelInput& in, PixelOutput& out) {
  const auto [x, y] = pixelOf(in);
  const auto& draw = *static_cast<const FinalPassDraw*>(in.prepared);
  out.colour[0] = withPins(draw, finalPassAt(in.bindings, draw, x, y), x, y);
}

void finalPassRow(const PixelRow& row, PixelOutput* out) {
  const auto& draw = *static_cast<const FinalPassDraw*>(row.prepared);
  for (UINT i = 0; i < row.count; ++i)
    out[i].colour[0] = withPins(draw, finalPassAt(row.bindings, draw, row.x + i, row.y), row.x + i, row.y);
}

// The present draw's constants and layers, and its target's channel
// order, once a draw.
struct PresentDraw {
  bool overlay, gizmos, activePixels, transparency, checkeredImage, blueFirst;
  UINT borderWidth;
  float noiseThreshold;
  float4 gridColour;
  UINT targetWidth, targetHeight;
  // The noise-level image's render size (the source's over the upscale
  // factor); 0 x 0 when none is bound.
  UINT noiseWidth = 0, noiseHeight = 0;
  SampledView result, overlayLayer, gizmoLayer, checkered;
  ViewReader noise;

  explicit PresentDraw(const Bindings& b)
      : overlay(b.constant<UINT>(0, 0) != 0 && bound(b, 1)),
        gizmos(bound(b, 3)),
        activePixels(b.constant<UINT>(0, 4) != 0),
        transparency(b.constant<UINT>(0, 32) != 0),
        checkeredImage(b.constant<UINT>(0, 36) != 0 && bound(b, 4)),
        blueFirst(b.constant<UINT>(0, 44) != 0),
        borderWidth(b.constant<UINT>(0, 8)),
        noiseThreshold(b.constant<float>(0, 12)),
        gridColour{b.constant<float>(0, 16), b.constant<float>(0, 20), b.constant<float>(0, 24), 1.0f},
        targetWidth(b.constant<UINT>(0, 48)),
        targetHeight(b.constant<UINT>(0, 52)),
        result(b, 0, 0),
        overlayLayer(b, 1, 0),
        gizmoLayer(b, 3, 0),
        checkered(b, 4, 0),
        noise(b, kSrv, 2) {
    const float factor = b.constant<float>(0, 40);
    const UINT64 levels = b.bufferElements(kSrv, 2);
    const UINT sourceWidth = b.textureSize(kSrv, 0)[0];
    if (activePixels && levels > 0 && factor > 0.0f && sourceWidth > 0) {
      noiseWidth = std::max(static_cast<UINT>(std::lround(static_cast<float>(sourceWidth) / factor)), 1u);
      noiseHeight = static_cast<UINT>(levels / noiseWidth);
    }
  }
};

std::shared_ptr<const void> preparePresent(const Bindings& b) { return std::make_shared<PresentDraw>(b); }

// `layer` over `colour` by the layer's alpha.
void layOver(float4& colour, const float4& layer) {
  for (size_t i = 0; i < 3; ++i) colour[i] = colour[i] * (1.0f - layer[3]) + layer[i] * layer[3];
}

// Side of a square of the transparency checkerboard, in target pixels.
constexpr UINT kCheckerSquare = 8;

// The presented colour at target pixel (x, y) from the result's sample
// and, when the draw shows them, the layers' samples, in order: the
// checkerboard through pixels of alpha below 1, the active-pixel view
// (pixels still sampled, whose noise level is above the threshold or all
// of them without one, lightened; the others darkened), the overlay, the
// raster gizmos, and the raster border in the grid colour.
float4 presented(const PresentDraw& draw, UINT x, UINT y, float u, float v, float4 colour, const float4& overlay,
                 const float4& gizmo, const float4& checker) {
  if (draw.transparency && colour[3] < 1.0f) {
    const float a = std::clamp(colour[3], 0.0f, 1.0f);
    float4 board = checker;
    if (!draw.checkeredImage) {
      const float shade = ((x / kCheckerSquare + y / kCheckerSquare) & 1) ? 0.8f : 0.5f;
      board = {shade, shade, shade, 1.0f};
    }
    for (size_t i = 0; i < 3; ++i) colour[i] = colour[i] * a + board[i] * (1.0f - a);
  }
  if (draw.activePixels) {
    bool active = draw.noiseThreshold <= 0.0f;
    if (!active && draw.noiseWidth > 0 && draw.noiseHeight > 0) {
      const auto cell = [](float t, UINT size) {
        return std::min(static_cast<UINT>(std::max(t, 0.0f) * static_cast<float>(size)), size - 1);
      };
      const UINT nx = cell(u, draw.noiseWidth), ny = cell(v, draw.noiseHeight);
      active = draw.noise.load<float>(UINT64{ny} * draw.noiseWidth + nx) > draw.noiseThreshold;
    }
    for (size_t i = 0; i < 3; ++i) colour[i] = active ? 0.5f + 0.5f * colour[i] : 0.25f * colour[i];
  }
  if (draw.overlay) layOver(colour, overlay);
  // The raster gizmos lie over everything else but the border.
  if (draw.gizmos) layOver(colour, gizmo);
  const UINT border = draw.borderWidth;
  if (border > 0 && (x < border || y < border || x + border >= draw.targetWidth || y + border >= draw.targetHeight))
    colour = draw.gridColour;
  // A target in the video encoder's order holds blue first.
  if (draw.blueFirst) std::swap(colour[0], colour[2]);
  colour[3] = 1.0f;
  return colour;
}

void resultPresentPixel(const PixelInput& in, PixelOutput& out) {
  const auto& draw = *static_cast<const PresentDraw*>(in.prepared);
  const float u = in.varyings[0], v = in.varyings[1];
  const auto [x, y] = pixelOf(in);
  out.colour[0] = presented(draw, x, y, u, v, draw.result.sample(u, v),
                            draw.overlay ? draw.overlayLayer.sample(u, v) : float4{},
                            draw.gizmos ? draw.gizmoLayer.sample(u, v) : float4{},
                            draw.checkeredImage ? draw.checkered.sample(u, v) : float4{});
}

void resultPresentRow(const PixelRow& row, const RowVaryings& uv, PixelOutput* out) {
  const auto& draw = *static_cast<const PresentDraw*>(row.prepared);
  // The layers are read only where they are sampled.
  std::array<float4, kMaxRowPixels> result, overlay, gizmo, checker;
  draw.result.sampleRow(uv[0], uv[1], row.count, result.data());
  if (draw.overlay) draw.overlayLayer.sampleRow(uv[0], uv[1], row.count, overlay.data());
  if (draw.gizmos) draw.gizmoLayer.sampleRow(uv[0], uv[1], row.count, gizmo.data());
  if (draw.checkeredImage) draw.checkered.sampleRow(uv[0], uv[1], row.count, checker.data());
  for (UINT i = 0; i < row.count; ++i)
    out[i].colour[0] =
        presented(draw, row.x + i, row.y, uv[0][i], uv[1][i], result[i], overlay[i], gizmo[i], checker[i]);
}

// The constants, the colour, the debug views' inputs (slots 1 to 23) and
// the look-up table.
std::vector<KernelBinding> finalPassBindings() {
  std::vector<KernelBinding> bindings{{kCbv, 0, kConstantSpace}};
  for (UINT slot = 0; slot <= kPinAtlas; ++slot) bindings.push_back({kSrv, slot});
  bindings.push_back({kSrv, kLutData, kConstantSpace});
  bindings.push_back({kSrv, kPinPositions, kConstantSpace});
  return bindings;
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
        finalPassBindings(), finalPassPixel, prepareFinalPass, finalPassRow);
    t.resultPresent = registerPostPixel(
        "Result Present PSMain",
        {{kCbv, 0}, {kSrv, 0}, {kSrv, 1}, {kSrv, 2}, {kSrv, 3}, {kSrv, 4}, {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0}},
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
