#pragma once
// The sky's cloud and atmosphere textures, made at build time: noise volumes
// and maps from the devices' gradient-noise table, and the atmosphere tables
// from a single-scattering model (Rayleigh and Mie) over a spherical ground.
//
// Table layouts (four floats a texel, rows of increasing x):
// - transmittance, 256 x 64: x the cosine `mu` of the view zenith angle,
//   -1 to 1; y the altitude; red, green, blue the transmittance to the edge
//   of the atmosphere (or to the ground, where the ray meets it); the fourth
//   channel unused (0).
// - in-scattering, 256 x 128 x 32: x = nu index x 32 + mu_s index, with `nu`
//   the cosine between view and sun (8 steps, -1 to 1) and `mu_s` the cosine
//   of the sun zenith angle (32 steps, -0.2 to 1); y `mu` (128 steps, -1 to
//   1); z the altitude. Red, green, blue the Rayleigh single scattering and
//   the fourth channel the Mie single scattering of the red band, both
//   without their phase functions (the sky kernel applies them), for a sun
//   of irradiance 1.
// - irradiance, 64 x 16: x `mu_s` (-0.2 to 1), y the altitude; red, green,
//   blue the sky's single-scattered irradiance of a horizontal surface for a
//   sun of irradiance 1; the fourth channel unused (0).
// Altitudes run from the ground to the top of the atmosphere, as the square
// of (index + 0.5) / count, so that the low air takes most of the rows.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kldx::cloud_textures {

constexpr uint32_t kShapeSize = 128;
constexpr uint32_t kTransmittanceWidth = 256, kTransmittanceHeight = 64;
constexpr uint32_t kInscatterMuS = 32, kInscatterNu = 8, kInscatterMu = 128, kInscatterAltitudes = 32;
constexpr uint32_t kIrradianceWidth = 64, kIrradianceHeight = 16;
constexpr uint32_t kCurlSize = 128, kWeatherSize = 512, kCirrusSize = 512;

// Ground and top of the atmosphere, km from the planet's centre.
constexpr double kGroundRadius = 6360.0, kTopRadius = 6420.0;

// An 8-bit RGBA image.
struct MapImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// 128³ bytes, x fastest, then y, then z: tileable gradient-noise octaves
// spread over the whole byte range.
std::vector<uint8_t> makeShapeNoise();
// Red and green the curl of a tileable noise potential, 128 the zero.
MapImage makeCurlMap();
// Red the cloud coverage, green the precipitation.
MapImage makeWeatherMap();
// Grey wisps stretched along x.
MapImage makeCirrusMap();

struct AtmosphereTables {
  std::vector<float> transmittance;
  std::vector<float> inscatter;
  std::vector<float> irradiance;
};
AtmosphereTables makeAtmosphereTables();

// Texel parameters of the layouts above.
double altitudeRadius(uint32_t index, uint32_t count);
double cosineOf(uint32_t index, uint32_t count, double low);

}  // namespace kldx::cloud_textures
