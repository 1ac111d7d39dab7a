// The cloud layer over the baked sky; the model is written in
// gpu/sky_clouds.h.
#include "gpu/sky_clouds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gpu/path_fog.h"
#include "gpu/scene_kernels.h"
#include "texture_filter.h"

namespace gpu::shaders {
namespace {

// The words the render core writes for tracing and the fogs stay out of the
// cloud block.
constexpr bool outsideCloudBlock(UINT word) { return word < kCloudFirstWord || word >= kCloudFirstWord + kCloudWordCount; }
static_assert(outsideCloudBlock(TracingWord::kGiOn) && outsideCloudBlock(TracingWord::kLightSamples) &&
              outsideCloudBlock(TracingWord::kDecalsOn) && outsideCloudBlock(TracingWord::kDecalsGlossyGi) &&
              outsideCloudBlock(FogWord::kGroundDensity) && outsideCloudBlock(FogWord::kGroundTransition));

// Extinction of the densest cloud, per metre.
constexpr float kCloudExtinction = 0.04f;
// The forward lobe's asymmetry and the share of the sky's light clouds take.
constexpr float kForwardScatter = 0.6f, kSkyLightShare = 1.0f;
// Light scattered many times inside a cloud gets further than the single
// scattering's extinction lets it: the march towards the sun takes this
// share of it.
constexpr float kSunwardExtinction = 0.25f;
// Directions lower than this cosine above the horizon see no cloud; the
// layer fades in over the next kHorizonFade.
constexpr float kHorizonCosine = 0.02f, kHorizonFade = 0.1f;

float grey(const float3& c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

float henyeyGreenstein(float cosine, float g) {
  const float d = 1 + g * g - 2 * g * cosine;
  return (1 - g * g) / (4 * std::numbers::pi_v<float> * d * std::sqrt(d));
}

// The first channel of a 2-D map at (u, v) in tiles, wrapping both ways.
float mapValue(const Bindings& b, UINT reg, const std::array<UINT, 2>& size, const float2& uv) {
  const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
  return bilinearTexel(b, reg, size, uv.x * w, uv.y * h, true, true)[0];
}

}  // namespace

SkyClouds::SkyClouds(const Bindings& b, UINT options, const float3& up, const float3& first, const float3& second)
    : b_(b), up_(up), first_(first), second_(second) {
  const auto word = [&](UINT w) { return b.constant<float>(options, w * 4); };
  if (b.constant<UINT>(options, kCloudEnable * 4) != 1) return;
  shapeSize_ = b.textureSize(kSrv, kCloudShapeRegister);
  weatherSize_ = b.textureSize(kSrv, kCloudWeatherRegister);
  cirrusSize_ = b.textureSize(kSrv, kCloudCirrusRegister);
  if (shapeSize_[0] == 0 || weatherSize_[0] == 0) return;
  offset_ = {word(kCloudOffset), word(kCloudOffset + 1)};
  phase_ = {word(kCloudPhase), word(kCloudPhase + 1)};
  start_ = std::max(word(kCloudStart), 0.0f);
  range_ = std::max(word(kCloudRange), 0.0f);
  sun_ = {word(kCloudSunDirection), word(kCloudSunDirection + 1), word(kCloudSunDirection + 2)};
  density_ = std::clamp(word(kCloudDensity), 0.0f, 1.0f);
  variety_ = std::clamp(word(kCloudVariety), 0.0f, 1.0f);
  cirrus_ = cirrusSize_[0] == 0 ? 0.0f : std::clamp(word(kCloudCirrus), 0.0f, 1.0f);
  on_ = (density_ > 0 && range_ > 0) || cirrus_ > 0;
}

void SkyClouds::setSkyLight(const float3& nearSun, const float3& zenith) {
  sunLight_ = grey(nearSun);
  skyLight_ = grey(zenith);
}

float SkyClouds::coverage(const float2& h) const {
  const float2 uv = (h + offset_) * (1.0f / kCloudWeatherTile);
  const float weather = mapValue(b_, kCloudWeatherRegister, weatherSize_, uv);
  // Variety 0 covers the sky evenly, 1 as the weather map has it; the
  // density then scales how much of the sky that is.
  const float local = 0.5f + (weather - 0.5f) * variety_;
  return std::clamp(local * 2 * density_, 0.0f, 1.0f);
}

float SkyClouds::shapeNoise(const float3& p) const {
  // Trilinear on the wrapping 128³ volume.
  const UINT n = shapeSize_[0];
  const float f = static_cast<float>(n);
  float c[3] = {p.x * f - 0.5f, p.y * f - 0.5f, p.z * f - 0.5f};
  UINT i0[3], i1[3];
  float t[3];
  for (int k = 0; k < 3; ++k) {
    const float fl = std::floor(c[k]);
    t[k] = c[k] - fl;
    const auto i = static_cast<int64_t>(fl);
    const auto m = static_cast<int64_t>(n);
    i0[k] = static_cast<UINT>(((i % m) + m) % m);
    i1[k] = (i0[k] + 1) % n;
  }
  float out = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const bool bx = corner & 1, by = corner & 2, bz = corner & 4;
    const float w = (bx ? t[0] : 1 - t[0]) * (by ? t[1] : 1 - t[1]) * (bz ? t[2] : 1 - t[2]);
    out += w * b_.loadVolumeTexel(kCloudShapeRegister, 0, bx ? i1[0] : i0[0], by ? i1[1] : i0[1],
                                  bz ? i1[2] : i0[2])[0];
  }
  return out;
}

float SkyClouds::density(const float2& h, float z) const {
  if (range_ <= 0 || z < start_ || z > start_ + range_) return 0;
  const float cover = coverage(h);
  if (cover <= 0) return 0;
  const float height = (z - start_) / range_;
  const float rounded = 4 * height * (1 - height);
  const float3 p{h.x / kCloudNoiseTile + phase_.x, h.y / kCloudNoiseTile + phase_.y, (z - start_) / kCloudNoiseTile};
  const float shape = shapeNoise(p) * rounded;
  return std::clamp((shape - (1 - cover)) / cover, 0.0f, 1.0f);
}

float3 SkyClouds::over(const float3& direction, const float3& sky) const {
  const float k = dot(direction, up_);
  if (!on_ || k <= kHorizonCosine) return sky;
  const float fade = std::min((k - kHorizonCosine) / kHorizonFade, 1.0f);
  const float2 across{dot(direction, first_), dot(direction, second_)};
  const float cosSun = dot(direction, sun_);
  const float phase = 4 * std::numbers::pi_v<float> * henyeyGreenstein(cosSun, kForwardScatter);
  const float ambient = kSkyLightShare * skyLight_;
  float3 out = sky;
  if (cirrus_ > 0) {
    const float t = kCirrusHeight / k;
    const float2 uv = (across * t + offset_) * (1.0f / kCirrusTile);
    const float a = std::clamp(mapValue(b_, kCloudCirrusRegister, cirrusSize_, uv) * cirrus_ * fade, 0.0f, 1.0f);
    const float light = sunLight_ * phase * 0.5f + ambient;
    out = out * (1 - a) + float3{light, light, light} * a;
  }
  if (density_ <= 0 || range_ <= 0) return out;
  const float near = start_ / k;
  const float far = std::min((start_ + range_) / k, near + kCloudMarchLength);
  const float step = (far - near) / static_cast<float>(kCloudSteps);
  const float sunUp = dot(sun_, up_);
  const float2 sunAcross{dot(sun_, first_), dot(sun_, second_)};
  const float sunStep = range_ / static_cast<float>(kCloudLightSteps) / std::max(sunUp, 0.2f);
  float transmittance = 1, scattered = 0;
  for (UINT i = 0; i < kCloudSteps && transmittance > 0.01f; ++i) {
    const float t = near + (static_cast<float>(i) + 0.5f) * step;
    const float2 h = across * t;
    const float z = k * t;
    const float d = density(h, z);
    if (d <= 0) continue;
    float sunDepth = 0;
    for (UINT j = 1; j <= kCloudLightSteps; ++j) {
      const float s = sunStep * static_cast<float>(j);
      sunDepth += density(h + sunAcross * s, z + sunUp * s) * kCloudExtinction * kSunwardExtinction * sunStep;
    }
    const float sigma = d * kCloudExtinction * fade;
    const float stepTransmittance = std::exp(-sigma * step);
    // The light scattered towards the viewer within the step, integrated
    // over its extinction.
    const float source = sunLight_ * phase * std::exp(-sunDepth) + ambient;
    scattered += transmittance * source * (1 - stepTransmittance);
    transmittance *= stepTransmittance;
  }
  return out * transmittance + float3{scattered, scattered, scattered};
}

}  // namespace gpu::shaders
