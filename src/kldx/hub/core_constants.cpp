/*
 * Fills the fixed-layout records of 32-bit words that the shaders read, storing floats and
 * integers alike as raw bits. resetConstantSet lays down the defaults, and the write functions
 * then overwrite chosen words of the render record from FrameSettings, so a reset after them
 * discards what they wrote. The fog words come from three calls: writeFogConstants for the
 * switches and figures, writeSimpleFogColours for the colours, which also need the exposure, and
 * writeFogGraphWords for the graph positions.
 */
#include "kldx/hub/core_constants.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "gpu/path/light_cache.h"
#include "gpu/path/path_fog.h"
#include "gpu/path/scene_kernels.h"
#include "kldx/lights/gpu_light_records.h"
#include "kldx/options/frame_settings.h"

namespace kldx {

// Reinterprets the bits and converts nothing: 0x3F800000 reads as 1.0. The index must lie inside
// the span, which does not check it.
float constantFloat(std::span<const uint32_t> words, size_t index) { return std::bit_cast<float>(words[index]); }

void setConstantFloat(std::span<uint32_t> words, size_t index, float value) {
  words[index] = std::bit_cast<uint32_t>(value);
}

// Negative values keep their two's complement bits, so -1 is stored as 0xFFFFFFFF.
void setConstantInt(std::span<uint32_t> words, size_t index, int32_t value) {
  words[index] = static_cast<uint32_t>(value);
}

// The fill comes first because the tables list only the non-zero words. All bits zero reads as 0
// both as an integer and as a float, so the other words need no type here.
void initRenderConstants(std::array<uint32_t, 184>& render) {
  render.fill(0);
  static constexpr std::pair<size_t, float> kFloats[] = {
      {3, 1.0f},  {7, 0.5f},  {8, 0.1f},  {33, 1.0f},  {34, 1.0f},  {36, 0.05f}, {37, 0.9f},   {44, 1.0f},
      {45, 1.0f}, {46, 1.0f}, {47, 1.0f}, {48, 1.0f},  {63, 1.0f},  {71, 1.0f},  {81, 1.0f},   {82, 1.0f},
      {87, 1.0f}, {91, 1.0f}, {140, 0.001f}, {142, 200.0f}, {143, 1.0f}, {144, -1.0f}, {145, -1.0f},
      {148, 0.04f}, {150, 1.0f}};
  // Kept apart from the floats because the bits differ: the -1 of word 51 is 0xFFFFFFFF, while the
  // -1.0f of word 144 is 0xBF800000.
  static constexpr std::pair<size_t, int32_t> kInts[] = {
      {9, 1},  {12, 1}, {13, 5},  {16, 1},  {17, 1},  {18, 1},  {19, 2},  {22, 4},   {24, 16},  {38, 1},
      {40, 1}, {41, 2}, {49, 1},  {50, 1},  {51, -1}, {53, -1}, {66, -1}, {72, 1},   {120, -1}, {121, -1},
      {122, -1}, {123, -1}, {124, -1}, {125, -1}, {126, -1}, {141, 1}, {149, 256}, {158, 1}};
  for (const auto& [index, value] : kFloats) setConstantFloat(render, index, value);
  for (const auto& [index, value] : kInts) setConstantInt(render, index, value);
}

// Writes its words on every call, whether an option is on or off, so nothing of an earlier frame's
// options lingers in them. A light tree that is off still gives one light sample, and one that is
// on gives at least one.
void writeTracingConstants(const FrameSettings& f, std::span<uint32_t> render) {
  namespace w = gpu::shaders::TracingWord;
  // A negative setting counts as no bounces: -3 becomes 0.
  const auto count = [](int32_t n) { return std::max(n, 0); };
  setConstantInt(render, w::kGiOn, f.giOn != 0 ? 1 : 0);
  setConstantInt(render, w::kGiBounces, count(f.giBounces));
  // A switched-off effect is written as 0 bounces, whatever count the settings still hold.
  setConstantInt(render, w::kReflectionBounces, f.reflectionsOn != 0 ? count(f.reflectionBounces) : 0);
  setConstantInt(render, w::kRefractionBounces, f.refractionsOn != 0 ? count(f.refractionBounces) : 0);
  setConstantInt(render, w::kTotalBounces, count(f.totalBounces));
  setConstantInt(render, w::kTerminationOn, f.rayTerminationOn != 0 ? 1 : 0);
  setConstantFloat(render, w::kMinTermination, f.minTerminationProbability);
  setConstantFloat(render, w::kMaxTermination, f.maxTerminationProbability);
  setConstantFloat(render, w::kSecondaryClamp, f.secondaryRayClamp);
  // No more shadow rays than the light list lets an intersection trace.
  setConstantInt(render, w::kLightSamples, f.lightTreeOn != 0 ? std::clamp(f.lightTreeSamples, 1, kMaxShadowRays) : 1);
  setConstantInt(render, w::kDecalsOn, f.decalsOn != 0 ? 1 : 0);
  setConstantInt(render, w::kDecalsGlossyGi, f.decalsOn != 0 && f.decalsGlossyGi != 0 ? 1 : 0);
  namespace s = gpu::shaders::SurfaceWord;
  const auto bit = [](int32_t on, uint32_t value) { return on != 0 ? value : 0u; };
  // The written bit goes in even when all the options are off. The opacity setting carries two
  // switches of its own: 1 sets the opacity bit, 2 the stochastic bit and 3 both.
  render[s::kSwitches] = s::kWrittenBit | bit(f.transparentShadows, s::kTransparentShadowsBit) |
                        bit(f.coatOn, s::kCoatBit) | bit(f.sssOn, s::kSubsurfaceBit) |
                        bit(f.opacityBits & 1, s::kOpacityBit) | bit(f.opacityBits & 2, s::kOpacityStochasticBit) |
                        bit(f.reflectiveCausticsMode, s::kReflectiveCausticsBit);
  setConstantFloat(render, s::kBumpMultiplier, f.bumpOn != 0 ? f.bumpMultiplier : 0.0f);
  setConstantFloat(render, s::kNormalMapMultiplier, f.normalMapsOn != 0 ? f.normalMapMultiplier : 0.0f);
  setConstantFloat(render, s::kMinGlossiness, f.minReflectionGlossiness);
  setConstantFloat(render, s::kEmissionMultiplier, f.emissionOn != 0 ? f.emissionMultiplier : 0.0f);
  namespace lc = gpu::shaders::LightCacheWord;
  // The limit shares its word with the two flags below, so it is clamped to the mask to keep a
  // large setting from spilling into them. The clamp runs on the signed value, so a negative limit
  // becomes 1 and not a huge unsigned number.
  const auto mostSamples = static_cast<int32_t>(lc::kSampleLimitMask);
  const auto limit = static_cast<uint32_t>(std::clamp(f.lightCacheSampleLimit, 1, mostSamples));
  render[lc::kSampleLimit] = limit | (f.lightCacheOn != 0 ? lc::kOnBit : 0) |
                             (f.lightCacheFilterPrimary != 0 ? lc::kFilterPrimaryBit : 0);
  setConstantFloat(render, lc::kCellSize, f.lightCacheCellSize);
  setConstantFloat(render, lc::kRetraceThreshold, f.lightCacheRetraceThreshold);
  setConstantInt(render, w::kSet, 1);
}

namespace {

// Each pair is a first word and a count, not a first and last word: {10, 3} clears words 10, 11
// and 12.
void clearWords(std::span<uint32_t> render, std::initializer_list<std::pair<size_t, size_t>> ranges) {
  for (const auto& [first, count] : ranges) std::fill_n(render.begin() + static_cast<ptrdiff_t>(first), count, 0u);
}

void writeSimpleFogs(const FrameSettings& f, std::span<uint32_t> render) {
  namespace s = gpu::shaders::SimpleFogWord;
  // Clears both fogs' blocks before the loop, which skips a fog that is off and so relies on its
  // words being zero already.
  clearWords(render, {{s::kOn, 2 * s::kStride}});
  for (size_t k = 0; k < 2; ++k) {
    if (f.fogOn[k] == 0) continue;
    const size_t at = k * s::kStride;
    setConstantInt(render, s::kOn + at, 1);
    setConstantFloat(render, s::kDensity + at, f.fogDensity[k]);
    setConstantFloat(render, s::kHeight + at, f.fogHeight[k]);
    setConstantFloat(render, s::kStart + at, f.fogStart[k]);
    setConstantFloat(render, s::kOpacity + at, f.fogOpacity[k]);
  }
}

// The smoke and the ground fog, in texture modes other than 0.
void writeFogTextures(const FrameSettings& f, int32_t textureMode, std::span<uint32_t> render) {
  namespace w = gpu::shaders::FogWord;
  // Must come before the early return, so that turning the fog off or going to mode 0 also removes
  // the values of the frame before.
  clearWords(render, {{w::kTransparencyExponent, 3},
                      {w::kSmokeIterations, 5},
                      {w::kGroundDensity, 3}});
  if (f.scatterFogOn == 0 || textureMode == 0) return;
  for (size_t k = 0; k < 3; ++k) setConstantFloat(render, w::kTransparencyExponent + k, f.scatterTransparencyExponent[k]);
  // Only the setting decides here; the texture mode matters no further once it is not 0.
  if (f.builtInSmoke != 0) {
    setConstantInt(render, w::kSmokeIterations, std::max(f.smokeIterations, 1));
    setConstantFloat(render, w::kSmokeSize, f.smokeSize);
    setConstantFloat(render, w::kSmokeExponent, f.smokeExponent);
  }
  setConstantFloat(render, w::kColourTextureMultiplier, f.colourTextureMultiplier);
  setConstantFloat(render, w::kEmissionTextureMultiplier, f.emissionTextureMultiplier);
  if (f.groundFogOn != 0) {
    setConstantFloat(render, w::kGroundDensity, f.groundFogDensity);
    setConstantFloat(render, w::kGroundHeight, f.groundFogHeight);
    setConstantFloat(render, w::kGroundTransition, f.groundFogTransition);
  }
}

}  // namespace

// Dividing by the exposure here cancels the same scale applied later. With 2 stops and an exposure
// colour of 0.5 the scale is 4 * 0.5 = 2, so a channel of 0.8 is stored as 0.4.
void writeSimpleFogColours(const FrameSettings& f, const std::array<std::array<float, 3>, 2>& colours,
                           float exposureStops, const std::array<float, 3>& exposureColour,
                           std::span<uint32_t> render) {
  namespace s = gpu::shaders::SimpleFogWord;
  const float e = std::exp2(exposureStops);
  for (size_t k = 0; k < 2; ++k) {
    for (size_t c = 0; c < 3; ++c) {
      const float scale = e * exposureColour[c];
      // A channel whose scale is 0 gets 0 instead of a division by zero, and so does a fog that is
      // off.
      const float value = f.fogOn[k] != 0 && scale != 0 ? colours[k][c] / scale : 0.0f;
      // The colours are packed three words to a fog, without the stride of the other simple-fog
      // words.
      setConstantFloat(render, s::kColour + 3 * k + c, value);
    }
  }
}

void writeFogGraphWords(const FrameSettings& f, int32_t textureMode, const std::array<int32_t, 7>& words,
                        std::span<uint32_t> render) {
  const bool textured = f.scatterFogOn != 0 && textureMode == 2;
  // All seven are rewritten each time, so leaving mode 2 replaces old graph positions with -1.
  for (size_t k = 0; k < words.size(); ++k) {
    setConstantInt(render, gpu::shaders::FogWord::kDensityGraph + k, textured ? words[k] : -1);
  }
}

void writeFogConstants(const FrameSettings& f, int32_t textureMode, std::span<uint32_t> render) {
  namespace w = gpu::shaders::FogWord;
  writeSimpleFogs(f, render);
  writeFogTextures(f, textureMode, render);
  // The end is one past kMaxSteps, so that word is cleared too. This runs after the two helpers,
  // so their words must stay outside the range or they would be wiped.
  std::fill(render.begin() + w::kOn, render.begin() + w::kMaxSteps + 1, 0u);
  // The simple fogs are already written by now and do not depend on the scattering fog.
  if (f.scatterFogOn == 0) return;
  // Takes the first three components; the fourth is not uploaded.
  const auto colour = [&](size_t word, const Float4& c) {
    for (size_t k = 0; k < 3; ++k) setConstantFloat(render, word + k, c[k]);
  };
  setConstantInt(render, w::kOn, 1);
  colour(w::kColour, f.scatterColour);
  colour(w::kEmission, f.scatterEmission);
  colour(w::kExtinction, f.scatterExtinction);
  setConstantFloat(render, w::kDensity, f.scatterDensity);
  setConstantFloat(render, w::kHeight, f.scatterHeight);
  setConstantFloat(render, w::kStart, f.scatterStart);
  setConstantFloat(render, w::kEnd, f.scatterEnd);
  setConstantFloat(render, w::kLightBoost, f.scatterLightBoost);
  setConstantFloat(render, w::kMaxOpacity, f.scatterMaxOpacity);
  setConstantInt(render, w::kSecondaryRays, f.scatterAffectsSecondaryRays != 0 ? 1 : 0);
  setConstantInt(render, w::kGi, f.scatterGi != 0 ? 1 : 0);
  setConstantInt(render, w::kOnlyInfiniteLights, f.scatterOnlyInfiniteLights != 0 ? 1 : 0);
  setConstantFloat(render, w::kStep, f.raymarchStep);
  setConstantFloat(render, w::kCutoff, f.raymarchCutoff);
  // At least one step, even for a setting of 0 or less.
  setConstantInt(render, w::kMaxSteps, std::max(f.raymarchMaxSteps, 1));
}

// A newly made set holds only zeros, so it needs this call too before its non-zero defaults are in
// place.
void resetConstantSet(CoreConstantSet& set) {
  set.frame.fill(0);
  for (size_t word : {2, 4, 5, 6, 7, 16}) setConstantFloat(set.frame, word, 1.0f);
  // An integer 1, unlike the float words above; the same holds for word 17 of the occlusion
  // record.
  setConstantInt(set.frame, 14, 1);
  initRenderConstants(set.render);
  set.occlusion.fill(0);
  for (size_t word = 3; word <= 7; ++word) setConstantFloat(set.occlusion, word, 1.0f);
  setConstantInt(set.occlusion, 17, 1);
  set.reservoir.fill(0);
}

}  // namespace kldx
