/*
 * Evaluates an analytic sky, its sun and the ground lit by both. computeSunSkyModel fills a
 * SunSkyModel in a fixed order: sun direction and fade, sky coefficients, sun colour, CIE
 * normalisation, then the ground. skyRadiance reads that state for one direction, so it needs a
 * computed model. The ground colour comes from groundIrradiance, which itself samples skyRadiance
 * with ground blending off.
 */
#include "kldx/lights/sun_sky_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kldx/lights/sun_spectrum.h"
#include "kutils/colour_space.h"

namespace kldx {
namespace {

using KUtils::Color;
using KUtils::Vector;

constexpr double kPi = std::numbers::pi;
// Model 4 keeps its sun down to this elevation (radians).
constexpr double kPragueLowestElevation = -0.049742;
// The clear-sky Perez coefficients A to E of the luminance.
constexpr double kCieClearPerez[5] = {-1.0, -0.32, 10.989011, -3.0, 0.49450547};
constexpr float kOvercastX = 0.31f, kOvercastY = 0.33f;

Color skyColorSum(const Color& a, const Color& b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Color skyColorProduct(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
float skyColorMean(const Color& c) { return (c.r + c.g + c.b) / 3; }
Color skyColorClamped(const Color& c) { return {std::max(c.r, 0.0f), std::max(c.g, 0.0f), std::max(c.b, 0.0f)}; }

// cosTheta is a divisor and must not be zero; skyRadiance floors it at 0.001 before it gets here.
double perezFunction(const double (&c)[5], double cosTheta, double gamma, double cosGamma) {
  return (1 + c[0] * std::exp(c[1] / cosTheta)) * (1 + c[2] * std::exp(c[3] * gamma) + c[4] * cosGamma * cosGamma);
}

// Scene RGB of chromaticity (x, y), scaled to a channel mean of 1.
Color chromaticityRgb(double x, double y, int32_t colorSpace) {
  // Converts xyY with Y = 1 to XYZ, so y must not be zero: (0.31, 0.33) gives about (0.939, 1,
  // 1.091).
  const Color xyz{static_cast<float>(x / y), 1.0f, static_cast<float>((1 - x - y) / y)};
  const Color rgb = KUtils::xyzToRgb(xyz, colorSpace);
  const float mean = skyColorMean(rgb);
  return mean > 0 ? rgb * (1 / mean) : Color{1, 1, 1};
}

// Chromaticity of a black body, from its spectrum through the 2-degree
// observer.
class BlackBodySpectrum final : public KUtils::Spectrum {
 public:
  explicit BlackBodySpectrum(double kelvin) : kelvin_(kelvin) {}
  float value(float nm) const override {
    constexpr double c2 = 1.438776877e7;  // nm K
    // The 1e15 sets only the magnitude, which cancels when clearSkyChroma divides by the XYZ sum.
    return static_cast<float>(1e15 / std::pow(nm, 5) / std::expm1(c2 / (nm * kelvin_)));
  }

 private:
  double kelvin_;
};

// The sky's uniform colour: a black body from 12000 K at turbidity 2 down to
// 6500 K at 10 and beyond.
Color clearSkyChroma(double turbidity, int32_t colorSpace) {
  // Turbidity 6 gives t = 0.5 and hence 9250 K.
  const double t = std::clamp((turbidity - 2) / 8, 0.0, 1.0);
  const Color xyz = KUtils::spectrumToXyz1931(BlackBodySpectrum(12000 - 5500 * t));
  const double sum = double{xyz.r} + xyz.g + xyz.b;
  return chromaticityRgb(xyz.r / sum, xyz.g / sum, colorSpace);
}

// The CIE clear-sky luminance, unnormalised, with `cosSun` the cosine to
// the sun and `sinElevation` the direction's height.
double cieClearLuminance(double cosSun, double sinElevation) {
  // Shrinking the cosine slightly keeps the argument of acos strictly inside its domain.
  const double x = 0.99999 * std::clamp(cosSun, -1.0, 1.0);
  const double gamma = std::acos(x);
  return (10.98 * std::exp(-3 * gamma) + 1 + 0.4945 * x * x) * (1 - std::exp(-0.32 / sinElevation));
}

// c2 is the pole of the frame and azimuth turns from c0 towards c1. The result has unit length
// when the frame is orthonormal and the two elevation factors belong to the same angle.
Vector frameDirection(const KUtils::Matrix& frame, double cosElevation, double sinElevation, double azimuth) {
  const auto h = static_cast<float>(cosElevation);
  return frame.c0 * (h * static_cast<float>(std::cos(azimuth))) +
         frame.c1 * (h * static_cast<float>(std::sin(azimuth))) + frame.c2 * static_cast<float>(sinElevation);
}

}  // namespace

// Expects a unit vector. The tangent is built in whichever coordinate plane holds the longer
// projection of d, so the divisor is at least about 0.707 and no direction is degenerate.
KUtils::Matrix frameAroundDirection(const Vector& d) {
  Vector t;
  if (d.x * d.x + d.z * d.z > d.x * d.x + d.y * d.y) {
    t = Vector{-d.z, 0, d.x} / std::sqrt(d.x * d.x + d.z * d.z);
  } else {
    t = Vector{d.y, -d.x, 0} / std::sqrt(d.x * d.x + d.y * d.y);
  }
  return {t, cross(d, t), d};
}

// k is the sine of the elevation and has to be positive for the clear-sky formulas. Dividing by
// perezZenith_ makes the default branch return exactly zenithLuminance_ straight up.
double SunSkyModel::luminance(double k, double gamma, double cosGamma) const {
  switch (params_.skyModel) {
    case kSkyCieClear:
      return cieClearLuminance(cosGamma, k) * cieFactor_;
    case kSkyCieOvercast:
      return (1 + 2 * k) * cieFactor_;
    default:
      return perezFunction(perez_, k, gamma, cosGamma) / perezZenith_ * zenithLuminance_;
  }
}

Color SunSkyModel::skyRadiance(const Vector& direction, bool blendGround) const {
  const Vector& up = params_.up;
  Vector v = direction;
  double k = std::clamp(double{dot(v, up)}, -1.0, 1.0);
  if (horizonOffset_ != 0) {
    // Squeezes the zenith angle: an offset of 10 degrees moves a direction at 90 degrees to 85.
    const double theta = std::acos(k) * (kPi - horizonOffset_) / kPi;
    const Vector across = v - up * static_cast<float>(k);
    const float across_length = length(across);
    // A direction along up has no azimuth to preserve and would divide by zero, so it stays as it
    // is.
    if (across_length > 1e-6f) {
      v = up * static_cast<float>(std::cos(theta)) + across * static_cast<float>(std::sin(theta) / across_length);
      v = v / length(v);
      k = std::cos(theta);
    }
  }
  const bool prague = params_.skyModel == kSkyPragueClear;
  if (blendGround && ((!prague && k <= 0.001) || k <= -params_.blendCosine)) return groundColor_;

  // Directions at or below the horizon get here in the Prague model or with blending off; the
  // floor keeps the division by k finite.
  const double raised = std::max(k, 0.001);
  const double cosGamma = std::clamp(double{dot(v, sunDirection_)}, -1.0, 1.0);
  const double gamma = std::acos(cosGamma);
  const Color chroma = params_.skyModel == kSkyCieOvercast ? chromaticityRgb(kOvercastX, kOvercastY, params_.rgbColorSpace)
                                                           : skyChroma_;
  double scale = luminance(raised, gamma, cosGamma) * fade_ * params_.photometricScale;
  // The CIE skies take their level from horizIllum through cieFactor_, so intensity is not applied
  // to them.
  if (params_.skyModel == kSkyPreetham || params_.skyModel == kSkyHosek || prague) scale *= params_.intensity;
  Color result = chroma * static_cast<float>(scale);

  if (blendGround) {
    // Minus one means no blending. With blendCosine 0.2, Prague blends on both sides of the
    // horizon, d = 0.5 at k = 0, while the other models blend above it only, d = 0.5 at k = 0.1.
    double d = -1;
    if (!prague && k < params_.blendCosine) {
      d = k * inverseBlendCosine_;
    } else if (prague && k > -params_.blendCosine && k < params_.blendCosine) {
      d = std::clamp(k * inverseBlendCosine_ * 0.5 + 0.5, 0.0, 1.0);
    }
    if (d >= 0) {
      const auto s = static_cast<float>((3 - 2 * d) * d * d);
      result = skyColorSum(groundColor_ * (1 - s), result * s);
    }
  }
  return skyColorClamped(result);
}

Color SunSkyModel::groundIrradiance() const {
  constexpr int kRings = 40, kSegments = 80;
  double sum[3] = {};
  for (int i = 0; i < kRings; ++i) {
    // Equal steps in the cosine cover equal solid angles, so the samples need no further weight
    // than the cosine.
    const double cosTheta = (i + 0.5) / kRings;
    const double sinTheta = std::sqrt(1 - cosTheta * cosTheta);
    for (int j = 0; j < kSegments; ++j) {
      const double phi = 2 * kPi * (j + 0.5) / kSegments;
      // Blending must be off, since the ground colour is what this result is used to compute.
      const Color c = skyRadiance(frameDirection(upFrame_, sinTheta, cosTheta, phi), false);
      sum[0] += c.r * cosTheta;
      sum[1] += c.g * cosTheta;
      sum[2] += c.b * cosTheta;
    }
  }
  const auto sunCos = static_cast<float>(std::clamp(double{dot(sunDirection_, params_.up)}, 0.0, 1.0));
  // 0.000625 is 2 / (40 * 80), which yields irradiance over pi: a uniform sky of radiance 1 sums
  // to 1600 and returns 1.
  const Color sky{static_cast<float>(sum[0] * 0.000625), static_cast<float>(sum[1] * 0.000625),
                  static_cast<float>(sum[2] * 0.000625)};
  return skyColorSum(sky, sunColor_ * (2 * sunCos));
}

void computeSunSkyModel(SunSkyModel& m, const SunSkyParams& params) {
  m.params_ = params;
  const Vector& up = params.up;
  m.upFrame_ = frameAroundDirection(up);

  // Suns below the model's lowest elevation are taken at that elevation and
  // fade out over the next quarter radian down.
  const double lowest = params.skyModel == kSkyPragueClear ? kPragueLowestElevation : 0.0;
  m.thetaS_ = std::acos(std::clamp(double{dot(params.sunDirection, up)}, -1.0, 1.0));
  const double elevation = kPi / 2 - m.thetaS_;
  m.fade_ = 1;
  m.sunDirection_ = params.sunDirection;
  if (elevation < lowest) {
    // With lowest at 0, an elevation of -0.1 gives (-0.1 + 0.25) / 0.25 = 0.6.
    m.fade_ = elevation < lowest - 0.25 ? 0.0 : (elevation - (lowest - 0.25)) / 0.25;
    // The angle and sunDirection_ have to move together, because the sky formulas use both.
    m.thetaS_ = kPi / 2 - lowest;
    const Vector across = params.sunDirection - up * dot(params.sunDirection, up);
    const float across_length = length(across);
    // A sun straight below has no heading, so the tangent of the up frame stands in.
    const Vector heading = across_length > 1e-6f ? across / across_length : m.upFrame_.c0;
    m.sunDirection_ = heading * static_cast<float>(std::cos(lowest)) + up * static_cast<float>(std::sin(lowest));
  }

  const double turbidity = params.turbidity;
  const double chi = (kPi - 2 * m.thetaS_) * (4.0 / 9 - turbidity / 120);
  m.zenithLuminance_ =
      std::max(0.0, ((4.0453 * turbidity - 4.971) * std::tan(chi) - 0.2155 * turbidity + 2.4192) * 1000);
  std::copy(std::begin(kCieClearPerez), std::end(kCieClearPerez), m.perez_);
  m.perezZenith_ = perezFunction(m.perez_, 1.0, m.thetaS_, std::cos(m.thetaS_));
  m.skyChroma_ = clearSkyChroma(turbidity, params.rgbColorSpace);

  const double radius = params.sizeMultiplier * 6.95e5;
  m.cosSunRadius_ = std::sqrt(std::max(0.0, 1 - (radius / 1.4914e8) * (radius / 1.4914e8)));
  // This is the disc's solid angle over 2 pi, matching the same factor in sunSpectrumColor.
  // Doubling sizeMultiplier roughly quadruples it, so the radiance falls to a quarter while colour
  // is unchanged.
  const double solidAngle = 1 - m.cosSunRadius_;

  Color colour = sunSpectrumColor(m.thetaS_, turbidity, params.skyModel, params.rgbColorSpace);
  colour *= static_cast<float>(m.fade_);
  Color radiance = solidAngle < 1e-12 ? Color{} : colour * static_cast<float>(1 / solidAngle);
  if (params.colorMode == kSunColorDirect) {
    // The division cancels the photometricScale in strength below, leaving 0.5 times intensity and
    // filter. The scale must not be zero.
    const float neutral = 0.5f / params.photometricScale;
    const float colourMean = skyColorMean(colour);
    const float ratio = colourMean > 0 ? skyColorMean(radiance) / colourMean : 0.0f;
    radiance = Color{1, 1, 1} * (ratio * neutral);
    colour = Color{1, 1, 1} * neutral;
  } else if (params.colorMode == kSunColorOverride) {
    // Keeps the brightness and drops the hue, so the filter colour alone tints the sun.
    radiance = Color{1, 1, 1} * skyColorMean(radiance);
    colour = Color{1, 1, 1} * skyColorMean(colour);
  }
  const float strength = params.photometricScale * params.intensity;
  m.sunColor_ = skyColorProduct(colour * strength, params.filterColor);
  m.sunRadiance_ = skyColorProduct(radiance * strength, params.filterColor);

  m.cieFactor_ = 1;
  if (params.skyModel == kSkyCieClear || params.skyModel == kSkyCieOvercast) {
    double sum = 0;
    for (int i = 0; i < 50; ++i) {
      // Steps of pi / 100 cover the quarter turn of elevation and the full turn of azimuth. The
      // small offset keeps sin(e) off zero, where the clear-sky formula divides by it.
      const double e = 0.03141593 * i + 1e-6;
      for (int j = 0; j < 200; ++j) {
        const Vector v = frameDirection(m.upFrame_, std::cos(e), std::sin(e), 0.03141593 * j);
        const double l = params.skyModel == kSkyCieClear ? cieClearLuminance(dot(v, m.sunDirection_), std::sin(e))
                                                         : 1 + 2 * std::sin(e);
        sum += l * std::cos(e) * std::sin(e);
      }
    }
    // The factor is (pi / 100) squared, the area of one grid cell. An overcast sky integrates to
    // about 7.33, so a horizIllum of 7330 gives a factor near 1000.
    const double integral = sum * 0.0009869605;
    m.cieFactor_ = integral > 1e-6 ? params.horizIllum / integral : 1e12;
  }

  m.horizonOffset_ = params.horizonOffset * kPi / 180;
  // With a zero blendCosine no direction passes the blend tests, so the 0 here is never used for
  // blending.
  m.inverseBlendCosine_ = params.blendCosine != 0 ? 1 / params.blendCosine : 0.0;
  m.groundColor_ = Color{};
  // Has to come last: the integration reads the sky, sun and horizon offset set above.
  m.groundColor_ = skyColorProduct(params.groundAlbedo, m.groundIrradiance());
}

}  // namespace kldx
