// The cloud layer over the baked sky; the model is written in
// gpu/sky/sky_clouds.h.
#include "gpu/sky/sky_clouds.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "gpu/path/path_fog.h"
#include "gpu/path/scene_kernels.h"
#include "textures/texture_filter.h"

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
// The sky's light, arriving from every side, is shaded by the cloud above
// with this much smaller share.
constexpr float kSkywardExtinction = 0.02f;
// Directions lower than this cosine above the horizon see no cloud; the
// layer fades in over the next kHorizonFade.
constexpr float kHorizonCosine = 0.02f, kHorizonFade = 0.1f;
// How far the curl map swirls the shape noise's lookup, in noise tiles.
constexpr float kCurlSwirl = 0.04f;
// A contrail's half width in metres and its opacity along its middle; the
// trails cross within kContrailSpread metres of the viewer.
constexpr float kContrailWidth = 40.0f, kContrailOpacity = 0.7f, kContrailSpread = 15000.0f;
// The far step of the improved light march reaches this many times the
// slab's depth towards the sun, for the shade of distant clouds.
constexpr float kFarLightReach = 4.0f;
constexpr UINT kScatterOctaves = 3;
// Below this share of the sun's irradiance the sky is taken as dark and the
// tables as unknown there.
constexpr float kLeastSkyIrradiance = 1e-6f;

float fraction(float x) { return x - std::floor(x); }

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
  curlSize_ = b.textureSize(kSrv, kCloudCurlRegister);
  if (shapeSize_[0] == 0 || weatherSize_[0] == 0) return;
  offset_ = {word(kCloudOffset), word(kCloudOffset + 1)};
  phase_ = {word(kCloudPhase), word(kCloudPhase + 1)};
  start_ = std::max(word(kCloudStart), 0.0f);
  range_ = std::max(word(kCloudRange), 0.0f);
  sun_ = {word(kCloudSunDirection), word(kCloudSunDirection + 1), word(kCloudSunDirection + 2)};
  density_ = std::clamp(word(kCloudDensity), 0.0f, 1.0f);
  variety_ = std::clamp(word(kCloudVariety), 0.0f, 1.0f);
  cirrus_ = cirrusSize_[0] == 0 ? 0.0f : std::clamp(word(kCloudCirrus), 0.0f, 1.0f);
  contrails_ = static_cast<UINT>(std::clamp(word(kCloudContrails), 0.0f, static_cast<float>(kMaxContrails)));
  const float metres = word(kCloudMetresPerUnit);
  metresPerUnit_ = metres > 0 ? metres : 1.0f;
  groundShadows_ = b.constant<UINT>(options, kCloudGroundShadows * 4) == 1;
  improved_ = b.constant<UINT>(options, kCloudImprovedShading * 4) == 1;
  on_ = (density_ > 0 && range_ > 0) || cirrus_ > 0 || contrails_ > 0;
}

std::optional<float3> SkyClouds::tableTexel(UINT reg, float across) const {
  const std::array<UINT, 2> size = b_.textureSize(kSrv, reg);
  if (size[0] == 0 || size[1] == 0) return std::nullopt;
  // Rows run over the square root of the altitude's share of the air.
  const float altitude = kAtmosphereGround + (start_ + range_ * 0.5f) * 0.001f;
  const float share =
      std::sqrt(std::clamp((altitude - kAtmosphereGround) / (kAtmosphereTop - kAtmosphereGround), 0.0f, 1.0f));
  const gpu::float4 t = bilinearTexel(b_, reg, size, std::clamp(across, 0.0f, 1.0f) * static_cast<float>(size[0]) - 0.5f,
                                      share * static_cast<float>(size[1]) - 0.5f, false, false);
  return max(float3{t[0], t[1], t[2]}, float3{});
}

void SkyClouds::setSkyLight(const float3& nearSun, const float3& zenith) {
  const float sunUp = dot(sun_, up_);
  const std::optional<float3> crossing = tableTexel(kAtmosphereTransmittanceRegister, (sunUp + 1) * 0.5f);
  const std::optional<float3> irradiance = tableTexel(kAtmosphereIrradianceRegister, (sunUp + 0.2f) / 1.2f);
  const float skyLevel = irradiance ? grey(*irradiance) : 0.0f;
  if (!crossing || !(skyLevel > kLeastSkyIrradiance)) {
    sunLight_ = float3{1, 1, 1} * grey(nearSun);
    skyLight_ = float3{1, 1, 1} * grey(zenith);
    return;
  }
  // The baked zenith's radiance L stands for the sky's light, whose
  // irradiance pi L is the table's share of the sun's: the sun's
  // irradiance is pi L over that share, and the light the cloud scatters
  // per unit of the phase (4 pi over the sphere) a quarter of L times the
  // transmittance over it.
  const float level = grey(zenith) / skyLevel;
  sunLight_ = *crossing * (level * 0.25f);
  skyLight_ = *irradiance * level;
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
  float3 p{h.x / kCloudNoiseTile + phase_.x, h.y / kCloudNoiseTile + phase_.y, (z - start_) / kCloudNoiseTile};
  if (curlSize_[0] > 0) {
    // The curl map's red and green hold the swirl about 128.
    const float w = static_cast<float>(curlSize_[0]), hh = static_cast<float>(curlSize_[1]);
    const float2 uv = h * (1.0f / kCloudCurlTile);
    const auto curl = bilinearTexel(b_, kCloudCurlRegister, curlSize_, uv.x * w, uv.y * hh, true, true);
    p.x += (curl[0] * 2 - 1) * kCurlSwirl;
    p.y += (curl[1] * 2 - 1) * kCurlSwirl;
  }
  const float shape = shapeNoise(p) * rounded;
  return std::clamp((shape - (1 - cover)) / cover, 0.0f, 1.0f);
}

float SkyClouds::opticalDepth(const float2& h, float z, const float2& across, float rise, float near, float far,
                              UINT steps) const {
  const float step = (far - near) / static_cast<float>(steps);
  float depth = 0;
  for (UINT i = 0; i < steps; ++i) {
    const float t = near + (static_cast<float>(i) + 0.5f) * step;
    depth += density(h + across * t, z + rise * t) * step;
  }
  return depth;
}

float3 SkyClouds::inScattered(const float2& h, float z, float phase) const {
  const float sunUp = dot(sun_, up_);
  const float2 sunAcross{dot(sun_, first_), dot(sun_, second_)};
  const float extinction = kCloudExtinction * kSunwardExtinction;
  float sunDepth = 0;
  float3 ambient = skyLight_ * kSkyLightShare;
  if (improved_) {
    // Finer steps through the slab's depth towards the sun, one far step
    // beyond it, and the cloud above shading the sky's light.
    const float reach = range_ / std::max(sunUp, 0.2f);
    sunDepth = opticalDepth(h, z, sunAcross, sunUp, 0, reach, kCloudImprovedSteps - 1) +
               opticalDepth(h, z, sunAcross, sunUp, reach, reach * kFarLightReach, 1);
    ambient = ambient * std::exp(-opticalDepth(h, z, {0, 0}, 1, 0, std::max(start_ + range_ - z, 0.0f), 1) *
                                 kCloudExtinction * kSkywardExtinction);
    // Light scattered again inside the cloud reaches deeper: octaves of
    // half the weight and half the extinction each.
    float sun = 0, weight = 1, reachOf = 1;
    for (UINT octave = 0; octave < kScatterOctaves; ++octave) {
      sun += weight * std::exp(-sunDepth * extinction * reachOf);
      weight *= 0.5f;
      reachOf *= 0.5f;
    }
    return sunLight_ * (phase * sun) + ambient;
  } else {
    const float sunStep = range_ / static_cast<float>(kCloudLightSteps) / std::max(sunUp, 0.2f);
    for (UINT j = 1; j <= kCloudLightSteps; ++j) {
      const float s = sunStep * static_cast<float>(j);
      sunDepth += density(h + sunAcross * s, z + sunUp * s) * sunStep;
    }
  }
  return sunLight_ * (phase * std::exp(-sunDepth * extinction)) + ambient;
}

float SkyClouds::contrails(const float2& q) const {
  float clear = 1;
  for (UINT i = 0; i < contrails_; ++i) {
    // Each trail's angle and distance from the viewer, spread evenly by
    // irrational steps so that no two coincide.
    const auto n = static_cast<float>(i + 1);
    const float angle = fraction(0.618034f * n) * std::numbers::pi_v<float>;
    const float offset = (fraction(0.7548777f * n) * 2 - 1) * kContrailSpread;
    const float x = (q.x * std::cos(angle) + q.y * std::sin(angle) - offset) / kContrailWidth;
    clear *= 1 - kContrailOpacity * std::exp(-x * x);
  }
  return 1 - clear;
}

float SkyClouds::transmittance(const float3& direction) const {
  const float k = dot(direction, up_);
  if (!on_ || density_ <= 0 || range_ <= 0 || k <= kHorizonCosine) return 1;
  const float fade = std::min((k - kHorizonCosine) / kHorizonFade, 1.0f);
  const float near = start_ / k;
  const float far = std::min((start_ + range_) / k, near + kCloudMarchLength);
  const float2 across{dot(direction, first_), dot(direction, second_)};
  return std::exp(-opticalDepth({0, 0}, 0, across, k, near, far, kCloudSteps) * kCloudExtinction * fade);
}

float SkyClouds::sunShadow(const float3& point) const {
  const float sunUp = dot(sun_, up_);
  if (!on_ || !groundShadows_ || density_ <= 0 || range_ <= 0 || sunUp <= kHorizonCosine) return 1;
  const float2 h{dot(point, first_) * metresPerUnit_, dot(point, second_) * metresPerUnit_};
  const float z = dot(point, up_) * metresPerUnit_;
  const float near = std::max(start_ - z, 0.0f) / sunUp;
  const float far = std::min(std::max(start_ + range_ - z, 0.0f) / sunUp, near + kCloudMarchLength);
  if (far <= near) return 1;
  const float2 sunAcross{dot(sun_, first_), dot(sun_, second_)};
  return std::exp(-opticalDepth(h, z, sunAcross, sunUp, near, far, kCloudShadowSteps) * kCloudExtinction);
}

float3 SkyClouds::over(const float3& direction, const float3& sky) const {
  const float k = dot(direction, up_);
  if (!on_ || k <= kHorizonCosine) return sky;
  const float fade = std::min((k - kHorizonCosine) / kHorizonFade, 1.0f);
  const float2 across{dot(direction, first_), dot(direction, second_)};
  const float cosSun = dot(direction, sun_);
  const float phase = 4 * std::numbers::pi_v<float> * henyeyGreenstein(cosSun, kForwardScatter);
  // The thin high sheets scatter the sun's light half as much as the
  // cumulus's lobe and the sky's in full.
  const float3 sheetLight = sunLight_ * (phase * 0.5f) + skyLight_ * kSkyLightShare;
  float3 out = sky;
  const auto veil = [&](float opacity) {
    const float a = std::clamp(opacity * fade, 0.0f, 1.0f);
    out = out * (1 - a) + sheetLight * a;
  };
  if (cirrus_ > 0) {
    const float2 uv = (across * (kCirrusHeight / k) + offset_) * (1.0f / kCirrusTile);
    veil(mapValue(b_, kCloudCirrusRegister, cirrusSize_, uv) * cirrus_);
  }
  if (contrails_ > 0) veil(contrails(across * (kContrailHeight / k) + offset_));
  if (density_ <= 0 || range_ <= 0) return out;
  const float near = start_ / k;
  const float far = std::min((start_ + range_) / k, near + kCloudMarchLength);
  const float step = (far - near) / static_cast<float>(kCloudSteps);
  float transmittance = 1;
  float3 scattered{};
  for (UINT i = 0; i < kCloudSteps && transmittance > 0.01f; ++i) {
    const float t = near + (static_cast<float>(i) + 0.5f) * step;
    const float2 h = across * t;
    const float z = k * t;
    const float d = density(h, z);
    if (d <= 0) continue;
    const float sigma = d * kCloudExtinction * fade;
    const float stepTransmittance = std::exp(-sigma * step);
    // The light scattered towards the viewer within the step, integrated
    // over its extinction.
    scattered = scattered + inScattered(h, z, phase) * (transmittance * (1 - stepTransmittance));
    transmittance *= stepTransmittance;
  }
  return out * transmittance + scattered;
}

}  // namespace gpu::shaders
