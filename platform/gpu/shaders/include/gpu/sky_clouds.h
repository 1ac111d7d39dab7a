#pragma once
// The cloud layer over the baked sky of the sun-and-sky environment, as the
// preview path tracer composites it onto the sky rays leaving the scene
// see. It reads the cloud block of the render constants (b5, words 160 to
// 183, which the scene fills from the cloud options each frame) and the
// cloud textures of the scene table:
//   words kCloudOffset..+1     the layer's drift in metres along the two
//                              horizontal axes (wind over time plus
//                              env_cloud_offset_x and _y)
//   words kCloudPhase..+1      the shape noise's drift in noise tiles (wind
//                              over time plus env_cloud_phase_x and _y / 100)
//   word kCloudStart           the slab's bottom above the viewer, metres
//                              (env_cloud_start)
//   word kCloudRange           its thickness, metres (env_cloud_range)
//   words kCloudSunDirection..+2  the unit direction towards the sun
//   word kCloudDensity         0 to 1: how much of the sky the weather map
//                              lets the layer cover (env_cloud_density; 0
//                              draws no cumulus)
//   word kCloudVariety         0 to 1: how far the coverage follows the
//                              weather map rather than being even
//                              (env_cloud_variety)
//   word kCloudCirrus          0 to 1: the cirrus sheet's opacity
//                              (env_cloud_cirrus_amount)
//   word kCloudEnable          1 draws the layer (env_cloud_enable)
// The other words of the block (the slab's top, the time of day, the
// photometric scale, metres per unit, the sun's intensity, the contrails,
// ground shadows, the offline flag and improved shading) are not read here.
//   t100  the shape noise, 128³ bytes (3-D)
//   t102  the weather map, red the cloud coverage
//   t103  the cirrus map, grey wisps
// Without the weather map or the shape noise (no cloud resources) the
// layer draws nothing; without the cirrus map no cirrus.
//
// The viewer stands at height 0 under a flat slab from start to start +
// range on the scene's up axis, so a direction at cosine k above the
// horizon crosses it from start / k to (start + range) / k; the march there
// takes at most kCloudMarchLength metres. At each of kCloudSteps steps the
// density is the shape noise (one tile every kCloudNoiseTile metres across
// and up, moved by the phase) rounded off at the slab's bottom and top and
// cut by the coverage (the weather map, one tile every kCloudWeatherTile
// metres, moved by the offset); the light it scatters is the sun's through
// kCloudLightSteps steps of cloud towards the sun (single scattering,
// Henyey-Greenstein forward lobe) plus the sky's light from above. The sun's
// and the sky's light are the grey of the baked sky next to the sun and at
// the zenith, so the clouds follow the sky's brightness. The cirrus sheet
// lies at kCirrusHeight, its map one tile every kCirrusTile metres. Both
// fade out towards the horizon.

#include <array>

#include "gpu/kernels.h"
#include "gpu/shader_math.h"

namespace gpu::shaders {

inline constexpr UINT kCloudOffset = 160, kCloudPhase = 162, kCloudStart = 164, kCloudRange = 165,
                      kCloudSunDirection = 168, kCloudDensity = 172, kCloudVariety = 173, kCloudCirrus = 175,
                      kCloudEnable = 180;
// The block's words, and the cloud textures' t registers.
inline constexpr UINT kCloudFirstWord = 160, kCloudWordCount = 24;
inline constexpr UINT kCloudShapeRegister = 100, kCloudWeatherRegister = 102, kCloudCirrusRegister = 103;

inline constexpr UINT kCloudSteps = 16, kCloudLightSteps = 3;
inline constexpr float kCloudMarchLength = 6000.0f, kCloudNoiseTile = 2400.0f, kCloudWeatherTile = 16000.0f;
inline constexpr float kCirrusHeight = 8000.0f, kCirrusTile = 24000.0f;

// The cloud layer of one dispatch.
class SkyClouds {
 public:
  // From the render constants at `options`; `up`, `first` and `second` the
  // scene's up axis and the two horizontal ones.
  SkyClouds(const Bindings& b, UINT options, const float3& up, const float3& first, const float3& second);
  // Whether the layer draws anything.
  bool on() const { return on_; }
  // The light to scale from the baked sky: its radiance next to the sun and
  // at the zenith.
  void setSkyLight(const float3& nearSun, const float3& zenith);
  // `sky`, the sky's radiance towards the unit `direction`, seen through
  // the clouds.
  float3 over(const float3& direction, const float3& sky) const;
  // The cumulus density (0 to 1) at horizontal position `h` (metres) and
  // height `z` above the viewer.
  float density(const float2& h, float z) const;

 private:
  float coverage(const float2& h) const;
  float shapeNoise(const float3& p) const;

  const Bindings& b_;
  bool on_ = false;
  float3 up_, first_, second_, sun_;
  float2 offset_{}, phase_{};
  float start_ = 0, range_ = 0, density_ = 0, variety_ = 0, cirrus_ = 0;
  std::array<UINT, 2> weatherSize_{}, cirrusSize_{}, shapeSize_{};
  float sunLight_ = 0, skyLight_ = 0;
};

}  // namespace gpu::shaders
