// The filter's maths is written down beside the declarations in
// gpu/svgf_kernels.h.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "gpu/kernels.h"
#include "gpu/svgf_kernels.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {
namespace svgf {

// Denoises a path-traced image in two pixel passes. The temporal pass follows the motion vectors
// back to the last frame, blends the new sample into the history found there, and writes colour
// with its variance in the fourth channel, luminance moments and a history length. The spatial
// pass reads such a colour and spreads it over widening steps, held back by surface id, normal,
// depth and luminance, and writes the reduced variance in the same channel so that it can be run
// again on its own output. Both are registered when either token is first asked for.
constexpr float kMaxHistory = 32.0f;
// Floors on the blend factor 1 / n: colour is a plain average up to 20 samples, moments up to 5,
// and after that older samples fade exponentially so that changes in lighting still come through.
constexpr float kMinColourAlpha = 0.05f;
constexpr float kMinMomentsAlpha = 0.2f;
// Samples needed before the temporal moments are used for the variance; below it the 3 x 3
// neighbourhood stands in and the spatial filter tolerates more.
constexpr float kFullHistory = 4.0f;

float luminance(const float4& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

float4 loadHalf4(const Bindings& b, UINT reg, UINT64 index) {
  const auto h = b.load<std::array<uint16_t, 4>>(kSrv, reg, index);
  return {fromHalf(h[0]), fromHalf(h[1]), fromHalf(h[2]), fromHalf(h[3])};
}

struct Frame {
  const Bindings& b;
  int width;
  int height;

  // Row-major with no padding between rows. A negative coordinate wraps to a huge index, so test
  // inside() first.
  UINT64 at(int x, int y) const { return static_cast<UINT64>(y) * static_cast<UINT>(width) + static_cast<UINT>(x); }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

std::array<int, 2> pixelOf(const PixelInput& in) {
  return {static_cast<int>(std::floor(in.position[0])), static_cast<int>(std::floor(in.position[1]))};
}

// Whether the last frame's pixel q shows the same surface as pixel p.
bool sameSurface(const Frame& f, UINT idReg, UINT lastIdReg, UINT normalReg, UINT lastNormalReg, UINT64 p,
                 UINT64 q) {
  if (f.b.load<uint32_t>(kSrv, idReg, p) != f.b.load<uint32_t>(kSrv, lastIdReg, q)) return false;
  const float4 now = loadHalf4(f.b, normalReg, p);
  const float4 then = loadHalf4(f.b, lastNormalReg, q);
  // The fourth channel is depth, allowed to differ by a tenth: at depth 10, by 1. The floor keeps
  // the tolerance above zero at depth 0.
  if (std::fabs(now[3] - then[3]) > 0.1f * std::max(now[3], 1e-4f)) return false;
  // A dot product of 0.9 lets the normals turn by about 26 degrees.
  return now[0] * then[0] + now[1] * then[1] + now[2] * then[2] > 0.9f;
}

// The luminance variance of the 3 x 3 neighbours on the same surface.
float spatialVariance(const Frame& f, int x, int y) {
  const uint32_t id = f.b.load<uint32_t>(kSrv, 8, f.at(x, y));
  float sum = 0.0f, sumSquares = 0.0f, count = 0.0f;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (!f.inside(x + dx, y + dy) || f.b.load<uint32_t>(kSrv, 8, f.at(x + dx, y + dy)) != id) continue;
      const float l = luminance(loadHalf4(f.b, 4, f.at(x + dx, y + dy)));
      sum += l;
      sumSquares += l * l;
      count += 1.0f;
    }
  }
  // The centre matches its own id, so count is at least 1.
  const float mean = sum / count;
  return std::max(sumSquares / count - mean * mean, 0.0f);
}

// Inputs 0 to 2 are last frame's colour, moments and history length, 3 the motion, 4 the new
// colour, 5 and 6 the last and current normals with depth, 7 and 8 the last and current ids.
void temporalAccumulation(const PixelInput& in, PixelOutput& out) {
  const Bindings& b = in.bindings;
  const bool enabled = b.constant<UINT>(0, 0) != 0;
  const bool checkerboard = b.constant<UINT>(0, 4) != 0;
  const UINT sampleIndex = b.constant<UINT>(0, 8);
  const auto [w, h] = b.textureSize(kSrv, 0);
  const Frame f{b, static_cast<int>(w), static_cast<int>(h)};
  const auto [x, y] = pixelOf(in);
  const UINT64 p = f.at(x, y);

  const auto motion = b.load<std::array<float, 2>>(kSrv, 3, p);
  // Motion is in pixels and points from the old place to the new: x 100 with motion 2.4 gives
  // 97.6, rounded to pixel 98.
  const int qx = static_cast<int>(std::lround(static_cast<float>(x) - motion[0]));
  const int qy = static_cast<int>(std::lround(static_cast<float>(y) - motion[1]));
  float kept = 0.0f;
  float4 colourHistory{}, momentsHistory{};
  // The bounds test must come before sameSurface, which loads at q. If any test fails, kept stays
  // 0 and the zeroed histories get no weight below.
  if (enabled && f.inside(qx, qy) && sameSurface(f, 8, 7, 6, 5, p, f.at(qx, qy))) {
    kept = b.loadTyped(kSrv, 2, static_cast<UINT>(qx), static_cast<UINT>(qy))[0];
    colourHistory = b.loadTyped(kSrv, 0, static_cast<UINT>(qx), static_cast<UINT>(qy));
    momentsHistory = b.loadTyped(kSrv, 1, static_cast<UINT>(qx), static_cast<UINT>(qy));
  }
  // Alternates with sampleIndex: pixels with an even x + y are sampled on even indices, the others
  // on odd ones.
  const bool sampled = !checkerboard || (static_cast<UINT>(x + y) + sampleIndex) % 2 == 0;
  // The history passes through with its length unchanged, because no new sample was added.
  if (!sampled && kept > 0.0f) {
    out.colour = {colourHistory, momentsHistory, float4{kept, 0, 0, 0}};
    return;
  }
  float4 colour = loadHalf4(b, 4, p);
  if (!sampled) {
    // Without a sample or a history: the horizontal neighbours' samples.
    float4 sum{};
    float count = 0.0f;
    for (const int dx : {-1, 1}) {
      if (!f.inside(x + dx, y)) continue;
      const float4 c = loadHalf4(b, 4, f.at(x + dx, y));
      for (size_t i = 0; i < 4; ++i) sum[i] += c[i];
      count += 1.0f;
    }
    // An image one pixel wide has no such neighbours; the pixel's own value then stays.
    if (count > 0.0f) {
      for (size_t i = 0; i < 4; ++i) colour[i] = sum[i] / count;
    }
  }
  // With no history n is 1 and both factors are 1, so the new colour replaces everything. After 3
  // kept samples n is 4 and both are 0.25.
  const float n = std::min(kept + 1.0f, kMaxHistory);
  const float colourAlpha = std::max(1.0f / n, kMinColourAlpha);
  const float momentsAlpha = std::max(1.0f / n, kMinMomentsAlpha);
  const float l = luminance(colour);
  float4 result{};
  for (size_t i = 0; i < 3; ++i) result[i] = colourHistory[i] + (colour[i] - colourHistory[i]) * colourAlpha;
  const float m1 = momentsHistory[0] + (l - momentsHistory[0]) * momentsAlpha;
  const float m2 = momentsHistory[1] + (l * l - momentsHistory[1]) * momentsAlpha;
  // The per-sample variance over the n samples averaged: the noise left in
  // the accumulated colour, which the spatial filter's luminance test needs.
  result[3] = (n >= kFullHistory ? std::max(m2 - m1 * m1, 0.0f) : spatialVariance(f, x, y)) / n;
  out.colour = {result, float4{m1, m2, 0, 1}, float4{n, 0, 0, 1}};
}

// The variance at (x, y) blurred over 3 x 3 with weights 1/4, 1/8, 1/16.
float blurredVariance(const Frame& f, int x, int y) {
  // Indexed by distance from the centre. The nine weights add up to 1 inside the image; in a
  // corner only 9/16 remain, which is why the sum is divided by the weights actually used.
  static constexpr float kWeights[2][2] = {{0.25f, 0.125f}, {0.125f, 0.0625f}};
  float sum = 0.0f, weights = 0.0f;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (!f.inside(x + dx, y + dy)) continue;
      const float k = kWeights[std::abs(dy)][std::abs(dx)];
      sum += k * f.b.loadTyped(kSrv, 0, static_cast<UINT>(x + dx), static_cast<UINT>(y + dy))[3];
      weights += k;
    }
  }
  return sum / weights;
}

// Dividing out the albedo lets lighting be blurred without smearing texture detail. The 0.01 floor
// must match the one used when the result is multiplied back; the variance channel is left as it
// is.
float4 demodulated(const float4& colour, const float4& albedo) {
  float4 r = colour;
  for (size_t i = 0; i < 3; ++i) r[i] = colour[i] / std::max(albedo[i], 0.01f);
  return r;
}

// Inputs are 0 the colour with variance, 1 normals with depth, 2 ids, 3 history length and 4
// albedo. When disabled, the centre is copied unchanged.
void spatialFilter(const PixelInput& in, PixelOutput& out) {
  const Bindings& b = in.bindings;
  const auto [w, h] = b.textureSize(kSrv, 0);
  const Frame f{b, static_cast<int>(w), static_cast<int>(h)};
  const auto [x, y] = pixelOf(in);
  const float4 centre = b.loadTyped(kSrv, 0, static_cast<UINT>(x), static_cast<UINT>(y));
  if (b.constant<UINT>(0, 0) == 0) {
    out.colour[0] = centre;
    return;
  }
  // The constant is an exponent: 2 gives a step of 4, so 5 x 5 taps reach 8 pixels either way. The
  // cap keeps the shift within an int.
  const int step = 1 << std::min(b.constant<UINT>(0, 4), 15u);
  const float strength = b.constant<float>(0, 12);
  const UINT width = static_cast<UINT>(f.width);
  const UINT64 p = f.at(x, y);
  // The albedo is a texture or a buffer of four halves for the whole draw.
  const bool albedoTexture = b.textureSize(kSrv, 4)[0] > 0;
  const auto albedoAt = [&b, albedoTexture, width](UINT ax, UINT ay) -> float4 {
    if (albedoTexture) return b.loadTyped(kSrv, 4, ax, ay);
    return loadHalf4(b, 4, static_cast<UINT64>(ay) * width + ax);
  };
  const float4 albedo = albedoAt(static_cast<UINT>(x), static_cast<UINT>(y));
  const float4 illumination = demodulated(centre, albedo);
  const float4 normalDepth = loadHalf4(b, 1, p);
  const uint32_t id = b.load<uint32_t>(kSrv, 2, p);
  const float history = std::max(b.loadTyped(kSrv, 3, static_cast<UINT>(x), static_cast<UINT>(y))[0], 1.0f);
  const float l = luminance(illumination);
  // Short histories have unreliable variance, so the luminance tolerance grows: fourfold at length
  // 1, twofold at 2.
  const float widen = history < kFullHistory ? kFullHistory / history : 1.0f;
  // Noisy pixels accept larger luminance differences, while converged ones keep their edges. The
  // small addend avoids dividing by zero where the variance is 0.
  const float lumaScale = 8.0f * strength * std::sqrt(blurredVariance(f, x, y)) * widen + 1e-4f;
  // One half of a symmetric five-tap kernel, indexed by distance: 3/8 + 2/4 + 2/16 = 1.
  static constexpr float kKernel[3] = {3.0f / 8, 1.0f / 4, 1.0f / 16};

  float4 sum{};
  float weights = 0.0f, variance = 0.0f;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const int tx = x + dx * step, ty = y + dy * step;
      if (!f.inside(tx, ty)) continue;
      const UINT64 q = f.at(tx, ty);
      if (b.load<uint32_t>(kSrv, 2, q) != id) continue;
      const float4 tapNormalDepth = loadHalf4(b, 1, q);
      const float facing = std::max(0.0f, normalDepth[0] * tapNormalDepth[0] + normalDepth[1] * tapNormalDepth[1] +
                                              normalDepth[2] * tapNormalDepth[2]);
      // facing^128 by seven squarings.
      float wNormal = facing;
      for (int i = 0; i < 7; ++i) wNormal *= wNormal;
      if (wNormal == 0.0f) continue;
      const float4 tap = b.loadTyped(kSrv, 0, static_cast<UINT>(tx), static_cast<UINT>(ty));
      const float4 tapIllumination = demodulated(tap, albedoAt(static_cast<UINT>(tx), static_cast<UINT>(ty)));
      // The depth and luminance stops in one exponential.
      const float depthStop = std::fabs(normalDepth[3] - tapNormalDepth[3]) / (0.05f * std::max(normalDepth[3], 1e-4f));
      // Each stop counts in tolerances: at depth 10 a gap of 0.5 makes depthStop 1, which alone
      // scales the weight by exp(-1), about 0.37.
      const float lumaStop = std::fabs(l - luminance(tapIllumination)) / lumaScale;
      const float wDepthLuma = std::exp(-(depthStop + lumaStop));
      const float weight = kKernel[std::abs(dx)] * kKernel[std::abs(dy)] * wNormal * wDepthLuma;
      for (size_t i = 0; i < 3; ++i) sum[i] += weight * tapIllumination[i];
      weights += weight;
      // For independent noise the variance of a weighted mean takes squared weights: four equal
      // taps of variance v end up at v / 4.
      variance += weight * weight * tap[3];
    }
  }
  float4 result = centre;
  // Stays zero when the centre's normal is zero, since every tap then fails the normal test; the
  // centre passes through unfiltered.
  if (weights > 0.0f) {
    for (size_t i = 0; i < 3; ++i) result[i] = sum[i] / weights * std::max(albedo[i], 0.01f);
    result[3] = variance / (weights * weights);
  }
  out.colour[0] = result;
}

// Binds shader resources 0 to inputs - 1, so the count must exceed the highest register the body
// reads: the temporal pass reads 8 and passes 9. The body is a plain function pointer, so lambdas
// given here cannot capture.
GraphicsKernel pixelKernel(const char* name, UINT inputs, bool (*body)(const PixelInput&, PixelOutput&)) {
  GraphicsKernel k;
  k.name = name;
  k.varyingCount = 2;
  // One binding a register: each view is resolved once a draw, where an
  // array's elements are looked up under a lock on every read.
  k.bindings = {{kCbv, 0}};
  for (UINT reg = 0; reg < inputs; ++reg) k.bindings.push_back({kSrv, reg});
  k.pixel = body;
  return k;
}

struct Tokens {
  std::string temporal, spatial;
};

const Tokens& tokens() {
  // The static initialiser runs once, even with several threads asking, and registers both kernels
  // before taking their tokens.
  static const Tokens made = [] {
    registerGraphicsKernel(pixelKernel("Temporal Accumulation PSMain", 9, [](const PixelInput& in, PixelOutput& out) {
      temporalAccumulation(in, out);
      return true;
    }));
    registerGraphicsKernel(pixelKernel("Spatial Filter PSMain", 7, [](const PixelInput& in, PixelOutput& out) {
      spatialFilter(in, out);
      return true;
    }));
    return Tokens{kernelToken("Temporal Accumulation PSMain"), kernelToken("Spatial Filter PSMain")};
  }();
  return made;
}

}  // namespace svgf
}  // namespace

// The reference points into that static, so it stays valid until the program ends.
const std::string& svgfTemporalAccumulationToken() { return svgf::tokens().temporal; }
const std::string& svgfSpatialFilterToken() { return svgf::tokens().spatial; }

}  // namespace gpu::shaders
