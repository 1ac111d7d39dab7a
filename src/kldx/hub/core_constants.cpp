#include "kldx/hub/core_constants.h"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <utility>

#include "gpu/path_fog.h"
#include "gpu/scene_kernels.h"
#include "kldx/post/frame_settings.h"

namespace kldx {

float constantFloat(std::span<const uint32_t> words, size_t index) { return std::bit_cast<float>(words[index]); }

void setConstantFloat(std::span<uint32_t> words, size_t index, float value) {
  words[index] = std::bit_cast<uint32_t>(value);
}

void setConstantInt(std::span<uint32_t> words, size_t index, int32_t value) {
  words[index] = static_cast<uint32_t>(value);
}

void initRenderConstants(std::array<uint32_t, 184>& render) {
  render.fill(0);
  static constexpr std::pair<size_t, float> kFloats[] = {
      {3, 1.0f},  {7, 0.5f},  {8, 0.1f},  {33, 1.0f},  {34, 1.0f},  {36, 0.05f}, {37, 0.9f},   {44, 1.0f},
      {45, 1.0f}, {46, 1.0f}, {47, 1.0f}, {48, 1.0f},  {63, 1.0f},  {71, 1.0f},  {81, 1.0f},   {82, 1.0f},
      {87, 1.0f}, {91, 1.0f}, {140, 0.001f}, {142, 200.0f}, {143, 1.0f}, {144, -1.0f}, {145, -1.0f},
      {148, 0.04f}, {150, 1.0f}};
  static constexpr std::pair<size_t, int32_t> kInts[] = {
      {9, 1},  {12, 1}, {13, 5},  {16, 1},  {17, 1},  {18, 1},  {19, 2},  {22, 4},   {24, 16},  {38, 1},
      {40, 1}, {41, 2}, {49, 1},  {50, 1},  {51, -1}, {53, -1}, {66, -1}, {72, 1},   {120, -1}, {121, -1},
      {122, -1}, {123, -1}, {124, -1}, {125, -1}, {126, -1}, {141, 1}, {149, 256}, {158, 1}};
  for (const auto& [index, value] : kFloats) setConstantFloat(render, index, value);
  for (const auto& [index, value] : kInts) setConstantInt(render, index, value);
}

void writeTracingConstants(const FrameSettings& f, std::span<uint32_t> render) {
  namespace w = gpu::shaders::TracingWord;
  const auto count = [](int32_t n) { return std::max(n, 0); };
  setConstantInt(render, w::kGiOn, f.giOn != 0 ? 1 : 0);
  setConstantInt(render, w::kGiBounces, count(f.giBounces));
  setConstantInt(render, w::kReflectionBounces, f.reflectionsOn != 0 ? count(f.reflectionBounces) : 0);
  setConstantInt(render, w::kRefractionBounces, f.refractionsOn != 0 ? count(f.refractionBounces) : 0);
  setConstantInt(render, w::kTotalBounces, count(f.totalBounces));
  setConstantInt(render, w::kTerminationOn, f.rayTerminationOn != 0 ? 1 : 0);
  setConstantFloat(render, w::kMinTermination, f.minTerminationProbability);
  setConstantFloat(render, w::kMaxTermination, f.maxTerminationProbability);
  setConstantFloat(render, w::kSecondaryClamp, f.secondaryRayClamp);
  setConstantInt(render, w::kLightSamples, f.lightTreeOn != 0 ? std::max(f.lightTreeSamples, 1) : 1);
  setConstantInt(render, w::kSet, 1);
}

void writeFogConstants(const FrameSettings& f, std::span<uint32_t> render) {
  namespace w = gpu::shaders::FogWord;
  std::fill(render.begin() + w::kOn, render.begin() + w::kMaxSteps + 1, 0u);
  if (f.scatterFogOn == 0) return;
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
  setConstantInt(render, w::kMaxSteps, std::max(f.raymarchMaxSteps, 1));
}

void resetConstantSet(CoreConstantSet& set) {
  set.frame.fill(0);
  for (size_t word : {2, 4, 5, 6, 7, 16}) setConstantFloat(set.frame, word, 1.0f);
  setConstantInt(set.frame, 14, 1);
  initRenderConstants(set.render);
  set.occlusion.fill(0);
  for (size_t word = 3; word <= 7; ++word) setConstantFloat(set.occlusion, word, 1.0f);
  setConstantInt(set.occlusion, 17, 1);
  set.reservoir.fill(0);
}

}  // namespace kldx
