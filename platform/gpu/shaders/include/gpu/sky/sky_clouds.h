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
//   word kCloudContrails       how many contrails cross the sky, 0 to 20
//                              (env_cloud_num_contrails)
//   word kCloudMetresPerUnit   metres per scene unit
//   word kCloudEnable          1 draws the layer (env_cloud_enable)
//   word kCloudGroundShadows   1: the cumulus shades the sun's light on the
//                              scene (env_cloud_shadow_enable)
//   word kCloudImprovedShading 1: the light march takes kCloudImprovedSteps
//                              steps towards the sun, the last one far out,
//                              and one towards the zenith that shades the
//                              sky's light, and the sun's light scattered
//                              again inside the cloud reaches deeper
//                              (env_cloud_improved_shading)
// The other words of the block (the slab's top, the time of day, the
// photometric scale, the sun's intensity and the offline flag) are not read
// here.
//   t100  the shape noise, 128³ bytes (3-D)
//   t101  the curl map, red and green the curl of a noise potential about
//         128: it swirls the shape noise's lookup
//   t102  the weather map, red the cloud coverage
//   t103  the cirrus map, grey wisps
//   t104  the atmosphere's transmittance table, 256 x 64 of four floats:
//         x the cosine of the zenith angle, -1 to 1, at texel middles; y
//         the altitude, row y at the square of (y + 0.5) / 64 of the way
//         from the ground (kAtmosphereGround km from the planet's centre)
//         to its top (kAtmosphereTop); red, green, blue the share of light
//         that crosses the air along that direction
//   t106  the irradiance table, 64 x 16 of four floats: x the cosine of the
//         sun's zenith angle, -0.2 to 1; y the altitude as above; red,
//         green, blue the sky's light on a horizontal surface for a sun of
//         irradiance 1
// Without the weather map or the shape noise (no cloud resources) the
// layer draws nothing; without the cirrus map no cirrus; without the curl
// map no swirl. The in-scattering table (t105) is bound with the others
// and read by no kernel: the clouds' sky light is the irradiance table's.
//
// The viewer stands at height 0 under a flat slab from start to start +
// range on the scene's up axis, so a direction at cosine k above the
// horizon crosses it from start / k to (start + range) / k; the march there
// takes at most kCloudMarchLength metres. At each of kCloudSteps steps the
// density is the shape noise (one tile every kCloudNoiseTile metres across
// and up, moved by the phase and swirled by the curl map, one tile every
// kCloudCurlTile metres) rounded off at the slab's bottom and top and
// cut by the coverage (the weather map, one tile every kCloudWeatherTile
// metres, moved by the offset); the light it scatters is the sun's through
// kCloudLightSteps steps of cloud towards the sun (single scattering,
// Henyey-Greenstein forward lobe) plus the sky's light from above. Both
// come from the tables at the slab's middle height, scaled to the baked
// sky's grey L at the zenith: the sky's light is the irradiance I for the
// sun's height over grey(I), times L; the sun's (per unit of the phase,
// 4 pi over the sphere) the transmittance towards the sun over 4 grey(I),
// times L, so that the sun's light reddens and fades as it sinks. Without
// the tables (or with a sky that the irradiance table has dark) the sun's
// light is the grey of the baked sky next to the sun, the sky's L. The cirrus sheet
// lies at kCirrusHeight, its map one tile every kCirrusTile metres; the
// contrails are straight trails at kContrailHeight, each across the sky at
// an angle and distance of its own, moved by the offset. All fade out
// towards the horizon.
//
// A scene point (scene units, its height on the up axis taken from the
// viewer's 0) sees the sun through the cumulus between it and the slab's top
// along the sun's direction, marched in kCloudShadowSteps steps: with
// ground shadows on, the sun's light there is scaled by that transmittance.
// The sun's disc seen from the viewer is dimmed by the cumulus in front of
// it whether or not the ground is shaded.

#include <array>
#include <optional>

#include "gpu/kernels.h"
#include "gpu/shader_math.h"

namespace gpu::shaders {

inline constexpr UINT kCloudOffset = 160, kCloudPhase = 162, kCloudStart = 164, kCloudRange = 165,
                      kCloudSunDirection = 168, kCloudDensity = 172, kCloudVariety = 173, kCloudCirrus = 175,
                      kCloudMetresPerUnit = 177, kCloudContrails = 179, kCloudEnable = 180,
                      kCloudGroundShadows = 181, kCloudImprovedShading = 183;
// The block's words, and the cloud textures' t registers.
inline constexpr UINT kCloudFirstWord = 160, kCloudWordCount = 24;
inline constexpr UINT kCloudShapeRegister = 100, kCloudCurlRegister = 101, kCloudWeatherRegister = 102,
                      kCloudCirrusRegister = 103, kAtmosphereTransmittanceRegister = 104,
                      kAtmosphereIrradianceRegister = 106;
// The atmosphere tables' ground and top, km from the planet's centre.
inline constexpr float kAtmosphereGround = 6360.0f, kAtmosphereTop = 6420.0f;

inline constexpr UINT kCloudSteps = 16, kCloudLightSteps = 3, kCloudImprovedSteps = 6, kCloudShadowSteps = 8;
inline constexpr UINT kMaxContrails = 20;
inline constexpr float kCloudMarchLength = 6000.0f, kCloudNoiseTile = 2400.0f, kCloudWeatherTile = 16000.0f,
                       kCloudCurlTile = 6000.0f;
inline constexpr float kCirrusHeight = 8000.0f, kCirrusTile = 24000.0f, kContrailHeight = 9000.0f;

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
  // The share of the sky's light along the unit `direction` that passes
  // the cumulus to the viewer.
  float transmittance(const float3& direction) const;
  // The share of the sun's light that reaches scene point `point`: the
  // cumulus's transmittance towards the sun with ground shadows on, else 1.
  float sunShadow(const float3& point) const;

 private:
  float coverage(const float2& h) const;
  float shapeNoise(const float3& p) const;
  // The optical depth of the cumulus from `h`, `z` along the horizontal
  // `across` and vertical `rise` parts of a unit direction, from `near` to
  // `far` metres in `steps` steps.
  float opticalDepth(const float2& h, float z, const float2& across, float rise, float near, float far,
                     UINT steps) const;
  // The light the cumulus at `h`, `z` scatters towards the viewer, per unit
  // of its extinction, for the sun's `phase`.
  float3 inScattered(const float2& h, float z, float phase) const;
  // The texel of the table at `reg` at x `across` (0 to 1) and the slab's
  // middle height; none without the table.
  std::optional<float3> tableTexel(UINT reg, float across) const;
  // The contrails' opacity at horizontal position `q` (metres) on their
  // sheet.
  float contrails(const float2& q) const;

  const Bindings& b_;
  bool on_ = false;
  float3 up_, first_, second_, sun_;
  float2 offset_{}, phase_{};
  float start_ = 0, range_ = 0, density_ = 0, variety_ = 0, cirrus_ = 0, metresPerUnit_ = 1;
  UINT contrails_ = 0;
  bool groundShadows_ = false, improved_ = false;
  std::array<UINT, 2> weatherSize_{}, cirrusSize_{}, shapeSize_{}, curlSize_{};
  float3 sunLight_{}, skyLight_{};
};

}  // namespace gpu::shaders
