/*
 * Turns a sun light's parameters into a ready set of sun colours and sky coefficients, which the
 * shared shader function then evaluates per direction. computeSunSkyModel fills the model in a
 * fixed order: the sun's direction and fade, the sky's coefficients, the sun's colour, the scales,
 * and last the ground. The ground comes last because groundIrradiance integrates the sky and sun
 * that the earlier steps stored. The const methods read that stored state, so a model has to be
 * computed before its results mean anything.
 */
#include "sun_sky_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sunlight_colour.h"
#include "kutils/colour/colour_space.h"

namespace kldx {
namespace {

using KUtils::Color;
using KUtils::Vector;

constexpr double kSkyModelPi = std::numbers::pi;
// Model 4 keeps its sun down to this elevation (radians).
constexpr double kPragueLowestElevation = -0.049742;
// The clear-sky Perez coefficients A to E of the luminance.
constexpr float kCieClearPerez[5] = {-1.0f, -0.32f, 10.989011f, -3.0f, 0.49450547f};
constexpr double kOvercastX = 0.31, kOvercastY = 0.33;

Color skyColorProduct(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
float skyColorMean(const Color& c) { return (c.r + c.g + c.b) / 3; }

void storeSkyVector(float (&to)[3], const Vector& v) {
  to[0] = v.x;
  to[1] = v.y;
  to[2] = v.z;
}

void storeSkyColor(float (&to)[3], const Color& c) {
  to[0] = c.r;
  to[1] = c.g;
  to[2] = c.b;
}

// Scene RGB of chromaticity (x, y), scaled to a channel mean of 1.
Color skyChromaticityRgb(double x, double y, int32_t colorSpace) {
  // X and Z for a luminance Y of 1; the Color's r, g and b hold X, Y and Z here.
  const Color xyz{static_cast<float>(x / y), 1.0f, static_cast<float>((1 - x - y) / y)};
  const Color rgb = KUtils::xyzToRgb(xyz, colorSpace);
  const float mean = skyColorMean(rgb);
  // A mean that is not positive cannot be scaled to 1, so white stands in.
  return mean > 0 ? rgb * (1 / mean) : Color{1, 1, 1};
}

// A black body's spectrum (arbitrary scale) for its chromaticity.
class SkyBlackBodySpectrum final : public KUtils::Spectrum {
 public:
  explicit SkyBlackBodySpectrum(double kelvin) : kelvin_(kelvin) {}
  float value(float nm) const override {
    constexpr double c2 = 1.438776877e7;  // nm K
    // The 1e15 has no effect on the result, because clearSkyChroma divides by the sum of X, Y and
    // Z.
    return static_cast<float>(1e15 / std::pow(nm, 5) / std::expm1(c2 / (nm * kelvin_)));
  }

 private:
  double kelvin_;
};

// The clear sky's uniform colour: a black body from 12000 K at turbidity 2
// down to 6500 K at 10 and beyond, through the 2-degree observer.
Color clearSkyChroma(double turbidity, int32_t colorSpace) {
  // Turbidity 6 gives t = 0.5 and so 9250 K; values below 2 stay at 12000 K.
  const double t = std::clamp((turbidity - 2) / 8, 0.0, 1.0);
  const Color xyz = KUtils::spectrumToXyz1931(SkyBlackBodySpectrum(12000 - 5500 * t));
  const double sum = double{xyz.r} + xyz.g + xyz.b;
  return skyChromaticityRgb(xyz.r / sum, xyz.g / sum, colorSpace);
}

// Takes the elevation as its cosine and sine, so callers that already have them need no angle. The
// azimuth turns from c0 towards c1.
Vector skyFrameDirection(const KUtils::Matrix& frame, double cosElevation, double sinElevation, double azimuth) {
  const auto h = static_cast<float>(cosElevation);
  return frame.c0 * (h * static_cast<float>(std::cos(azimuth))) +
         frame.c1 * (h * static_cast<float>(std::sin(azimuth))) + frame.c2 * static_cast<float>(sinElevation);
}

// The sum the CIE models normalise by: the unnormalised luminance over 50
// elevations and 200 azimuths, weighted by the cosine to up.
double cieSkySum(int32_t model, const KUtils::Matrix& upFrame, const Vector& sun) {
  double sum = 0;
  for (int i = 0; i < 50; ++i) {
    // The step is a hundredth of pi: 50 of them span horizon to zenith and 200 the full circle.
    // The small addition keeps the sine of the first ring above zero.
    const double e = 0.03141593 * i + 1e-6;
    for (int j = 0; j < 200; ++j) {
      const Vector v = skyFrameDirection(upFrame, std::cos(e), std::sin(e), 0.03141593 * j);
      const double l = model == kSkyCieClear ? gpu::shaders::cieClearSkyLuminance(dot(v, sun), std::sin(e))
                                             : 1 + 2 * std::sin(e);
      // cos(e) accounts for the rings shrinking towards the zenith, sin(e) for the slant at which
      // light meets the ground. The caller multiplies in the step sizes.
      sum += l * std::cos(e) * std::sin(e);
    }
  }
  return sum;
}

}  // namespace

KUtils::Matrix frameAroundDirection(const Vector& d) {
  Vector t;
  // Picks the longer projection of d so that the divisor cannot be zero for a unit vector. For (0,
  // 0, 1) the tangent is (-1, 0, 0).
  if (d.x * d.x + d.z * d.z > d.x * d.x + d.y * d.y) {
    t = Vector{-d.z, 0, d.x} / std::sqrt(d.x * d.x + d.z * d.z);
  } else {
    t = Vector{d.y, -d.x, 0} / std::sqrt(d.x * d.x + d.y * d.y);
  }
  return {t, cross(d, t), d};
}

Color SunSkyModel::skyRadiance(const Vector& direction, bool blendGround) const {
  const float v[3] = {direction.x, direction.y, direction.z};
  float out[3];
  gpu::shaders::evaluateSkyRadiance(sky_, v, blendGround, out);
  return {out[0], out[1], out[2]};
}

// Rings evenly spaced in cosTheta cover equal solid angles, so the samples need just the cosine
// weight. The factor 0.000625 is 2 / (40 * 80): a uniform sky of 1 sums to 1600 and yields 1.
Color SunSkyModel::groundIrradiance() const {
  constexpr int kRings = 40, kSegments = 80;
  double sum[3] = {};
  for (int i = 0; i < kRings; ++i) {
    const double cosTheta = (i + 0.5) / kRings;
    const double sinTheta = std::sqrt(1 - cosTheta * cosTheta);
    for (int j = 0; j < kSegments; ++j) {
      const double phi = 2 * kSkyModelPi * (j + 0.5) / kSegments;
      // Ground blending must stay off, since computeSunSkyModel calls this to find the ground
      // colour.
      const Color c = skyRadiance(skyFrameDirection(upFrame_, sinTheta, cosTheta, phi), false);
      sum[0] += c.r * cosTheta;
      sum[1] += c.g * cosTheta;
      sum[2] += c.b * cosTheta;
    }
  }
  const auto sunCos = static_cast<float>(std::clamp(double{dot(sunDirection(), params_.up)}, 0.0, 1.0));
  // The disc covers 2 pi (1 - cosSunRadius_), and sunColor_ is its radiance times the bracket;
  // dividing by pi leaves the factor 2.
  return {static_cast<float>(sum[0] * 0.000625) + 2 * sunColor_.r * sunCos,
          static_cast<float>(sum[1] * 0.000625) + 2 * sunColor_.g * sunCos,
          static_cast<float>(sum[2] * 0.000625) + 2 * sunColor_.b * sunCos};
}

void computeSunSkyModel(SunSkyModel& m, const SunSkyParams& params) {
  m.params_ = params;
  // Clears what an earlier computation left, so a model can be reused.
  m.sky_ = {};
  gpu::shaders::SkyParameters& sky = m.sky_;
  const Vector& up = params.up;
  m.upFrame_ = frameAroundDirection(up);
  storeSkyVector(sky.up, up);
  sky.model = params.skyModel;

  // Suns below the model's lowest elevation are taken at that elevation and
  // fade out over the next quarter radian down.
  const double lowest = params.skyModel == kSkyPragueClear ? kPragueLowestElevation : 0.0;
  m.thetaS_ = std::acos(std::clamp(double{dot(params.sunDirection, up)}, -1.0, 1.0));
  const double elevation = kSkyModelPi / 2 - m.thetaS_;
  m.fade_ = 1;
  Vector sun = params.sunDirection;
  if (elevation < lowest) {
    // With a lowest elevation of 0, a sun at -0.1 gets (-0.1 + 0.25) / 0.25 = 0.6, and one below
    // -0.25 gets 0.
    m.fade_ = elevation < lowest - 0.25 ? 0.0 : (elevation - (lowest - 0.25)) / 0.25;
    m.thetaS_ = kSkyModelPi / 2 - lowest;
    // The horizontal part of the direction keeps the raised sun at its azimuth. A sun straight
    // below has no such part and takes the frame's first axis.
    const Vector across = sun - up * dot(sun, up);
    const float acrossLength = length(across);
    const Vector heading = acrossLength > 1e-6f ? across / acrossLength : m.upFrame_.c0;
    sun = heading * static_cast<float>(std::cos(lowest)) + up * static_cast<float>(std::sin(lowest));
  }
  storeSkyVector(sky.sunDirection, sun);

  const double turbidity = params.turbidity;
  const double chi = (kSkyModelPi - 2 * m.thetaS_) * (4.0 / 9 - turbidity / 120);
  // With the sun on the horizon chi is 0, and turbidity 3 gives about 1773. There the sum turns
  // negative above a turbidity of about 11.2, which max holds at 0.
  sky.zenithLuminance = static_cast<float>(
      std::max(0.0, ((4.0453 * turbidity - 4.971) * std::tan(chi) - 0.2155 * turbidity + 2.4192) * 1000));
  std::copy(std::begin(kCieClearPerez), std::end(kCieClearPerez), sky.perez);
  // The distribution's value straight up, where the angle to the sun equals thetaS_. It needs
  // sky.perez filled in first.
  sky.perezZenith = static_cast<float>(gpu::shaders::perezSkyFunction(sky.perez, 1.0, m.thetaS_, std::cos(m.thetaS_)));
  storeSkyColor(sky.chroma, params.skyModel == kSkyCieOvercast
                                ? skyChromaticityRgb(kOvercastX, kOvercastY, params.rgbColorSpace)
                                : clearSkyChroma(turbidity, params.rgbColorSpace));

  const double radius = params.sizeMultiplier * 6.95e5;
  // The ratio is the sine of the disc's angular radius, about 0.00466 at size 1. max keeps the
  // root real for very large multipliers.
  m.cosSunRadius_ = std::sqrt(std::max(0.0, 1 - (radius / 1.4914e8) * (radius / 1.4914e8)));
  const double solidAngle = 1 - m.cosSunRadius_;

  Color colour = sunSpectrumColor(m.thetaS_, turbidity, params.skyModel, params.rgbColorSpace);
  colour *= static_cast<float>(m.fade_);
  // solidAngle leaves out the factor 2 pi. A disc of size 0 has no area to spread the light over,
  // so its radiance is black instead of infinite.
  Color radiance = solidAngle < 1e-12 ? Color{} : colour * static_cast<float>(1 / solidAngle);
  if (params.colorMode == kSunColorDirect) {
    // The division cancels the photometricScale in strength below, so the final colour is 0.5
    // times intensity and filter.
    const float neutral = 0.5f / params.photometricScale;
    const float colourMean = skyColorMean(colour);
    // The ratio carries over how much brighter the disc is than the sun's colour, so both stay
    // consistent after the colour is replaced.
    const float ratio = colourMean > 0 ? skyColorMean(radiance) / colourMean : 0.0f;
    radiance = Color{1, 1, 1} * (ratio * neutral);
    colour = Color{1, 1, 1} * neutral;
  } else if (params.colorMode == kSunColorOverride) {
    // Keeps the computed brightness but drops the hue, which leaves the tint to filterColor.
    radiance = Color{1, 1, 1} * skyColorMean(radiance);
    colour = Color{1, 1, 1} * skyColorMean(colour);
  }
  const float strength = params.photometricScale * params.intensity;
  m.sunColor_ = skyColorProduct(colour * strength, params.filterColor);
  m.sunRadiance_ = skyColorProduct(radiance * strength, params.filterColor);

  sky.cieFactor = 1;
  if (params.skyModel == kSkyCieClear || params.skyModel == kSkyCieOvercast) {
    // The constant is the product of the two angle steps, (pi / 100) squared. For the overcast sky
    // the integral is near 7.33, so 25000 gives a factor of about 3410.
    const double integral = cieSkySum(params.skyModel, m.upFrame_, sun) * 0.0009869605;
    sky.cieFactor = static_cast<float>(integral > 1e-6 ? params.horizIllum / integral : 1e12);
  }
  double scale = m.fade_ * params.photometricScale;
  // The two CIE models take their level from horizIllum, so intensity does not scale their sky,
  // though it still scales the sun.
  if (params.skyModel == kSkyPreetham || params.skyModel == kSkyHosek || params.skyModel == kSkyPragueClear) {
    scale *= params.intensity;
  }
  sky.radianceScale = static_cast<float>(scale);

  sky.horizonOffset = static_cast<float>(params.horizonOffset * kSkyModelPi / 180);
  sky.blendCosine = params.blendCosine;
  sky.inverseBlendCosine = params.blendCosine != 0 ? 1 / params.blendCosine : 0.0f;
  // Keep this after the sun colours, cieFactor and radianceScale are set: groundIrradiance reads
  // them through the model.
  storeSkyColor(sky.ground, skyColorProduct(params.groundAlbedo, m.groundIrradiance()));
}

}  // namespace kldx
