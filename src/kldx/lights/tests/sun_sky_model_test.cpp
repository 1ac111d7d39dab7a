/*
 * Checks the sun and sky models through their physical properties instead of stored pictures:
 * finite colours, fading below the horizon, energy kept over the sun's disc, illuminance, and a
 * continuous blend into the ground. Most tests build a model with skyModelFor, query it by
 * direction and compare the answer with a formula or a numerical integral. The last two tests
 * cover the spectra, which need no model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kldx/lights/sun_sky/sun_sky_model.h"
#include "kldx/lights/sun_sky/sunlight_colour.h"
#include "kutils/colour/colour_space.h"

namespace {

using kldx::SunSkyModel;
using kldx::SunSkyParams;
using KUtils::Color;
using KUtils::Vector;

constexpr double kSkyPi = std::numbers::pi;

// A unit direction at `elevation` above the horizon of a z-up scene and
// `azimuth` about it (radians).
Vector skyDirectionAt(double elevation, double azimuth) {
  return {static_cast<float>(std::cos(elevation) * std::cos(azimuth)),
          static_cast<float>(std::cos(elevation) * std::sin(azimuth)), static_cast<float>(std::sin(elevation))};
}

// Params is taken by value, and its model, turbidity and sun direction are overwritten here, so
// callers set just the other fields. The sun always stands at azimuth 0.3, which leaves the
// elevation as the variable.
SunSkyModel skyModelFor(int model, float turbidity, double sunElevation, SunSkyParams params = {}) {
  params.skyModel = model;
  params.turbidity = turbidity;
  params.sunDirection = skyDirectionAt(sunElevation, 0.3);
  SunSkyModel m;
  kldx::computeSunSkyModel(m, params);
  return m;
}

// The isfinite calls reject NaN and infinity, and the comparisons reject negative channels.
bool skyColorSound(const Color& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && c.r >= 0 && c.g >= 0 && c.b >= 0;
}

float skyColorAverage(const Color& c) { return (c.r + c.g + c.b) / 3; }

// The integral of the sky's radiance times the cosine to up over the upper
// hemisphere, by the midpoint rule in elevation and azimuth.
Color cosineWeightedSky(const SunSkyModel& m, int steps) {
  double sum[3] = {};
  // The elevation step times the azimuth step. There are twice as many azimuth steps, which cover
  // the full circle, so each is pi / steps wide.
  const double cell = (kSkyPi / 2 / steps) * (kSkyPi / steps);
  for (int i = 0; i < steps; ++i) {
    const double e = (i + 0.5) * (kSkyPi / 2) / steps;
    for (int j = 0; j < 2 * steps; ++j) {
      const Color c = m.skyRadiance(skyDirectionAt(e, (j + 0.5) * kSkyPi / steps), false);
      // The sine is the cosine to the up axis, and the cosine accounts for rings of sky shrinking
      // towards the zenith. A uniform radiance of 1 therefore sums to pi.
      const double w = std::sin(e) * std::cos(e) * cell;
      sum[0] += c.r * w;
      sum[1] += c.g * w;
      sum[2] += c.b * w;
    }
  }
  return {static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2])};
}

TEST(SunSkyModel, EveryModelGivesFiniteNonNegativeRadiance) {
  for (int model = 0; model <= 4; ++model) {
    for (float turbidity : {2.0f, 3.0f, 6.5f, 10.0f}) {
      // Starts below the horizon, to cover faded and fully dark suns, passes through exactly 0 and
      // ends at 85 degrees.
      for (double degrees = -17; degrees <= 90; degrees += 8.5) {
        const SunSkyModel m = skyModelFor(model, turbidity, degrees * kSkyPi / 180);
        SCOPED_TRACE(testing::Message() << "model " << model << " T " << turbidity << " sun " << degrees);
        EXPECT_TRUE(skyColorSound(m.sunColor()));
        EXPECT_TRUE(skyColorSound(m.sunRadiance()));
        EXPECT_TRUE(skyColorSound(m.groundColor()));
        for (double e = -80; e <= 90; e += 10) {
          for (double a = 0; a < 360; a += 45) {
            const Vector v = skyDirectionAt(e * kSkyPi / 180, a * kSkyPi / 180);
            EXPECT_TRUE(skyColorSound(m.skyRadiance(v, false))) << e << " " << a;
            EXPECT_TRUE(skyColorSound(m.skyRadiance(v, true))) << e << " " << a;
          }
        }
      }
    }
  }
}

TEST(SunSkyModel, SunsBelowTheLowestElevationFadeOut) {
  struct FadeCase {
    int model;
    double elevation;
    double fade;
  };
  // The expected values fit a linear fade over 0.25 radians below the model's lowest elevation:
  // 0.1 below gives 1 - 0.1 / 0.25 = 0.6, and 0.26 below gives 0. Model 4 starts from -0.049742
  // instead of 0, so at -0.04 it hasn't begun to fade.
  for (const FadeCase c : {FadeCase{0, -0.1, 0.6}, FadeCase{0, -0.3, 0.0}, FadeCase{1, 0.2, 1.0},
                           FadeCase{4, -0.04, 1.0}, FadeCase{4, -0.049742 - 0.1, 0.6},
                           FadeCase{4, -0.049742 - 0.26, 0.0}}) {
    const SunSkyModel m = skyModelFor(c.model, 3, c.elevation);
    SCOPED_TRACE(testing::Message() << "model " << c.model << " at " << c.elevation);
    EXPECT_NEAR(m.fade(), c.fade, 1e-5);
    const double lowest = c.model == 4 ? -0.049742 : 0.0;
    // The sun's position stops at the lowest elevation while the fade goes on: model 0 at -0.3
    // still reports a zenith angle of pi / 2.
    EXPECT_NEAR(m.sunZenith(), kSkyPi / 2 - std::max(c.elevation, lowest), 1e-5);
    if (c.fade == 0) {
      EXPECT_EQ(m.sunColor(), Color{});
      EXPECT_EQ(m.skyRadiance({0, 0, 1}, false), Color{});
    } else {
      EXPECT_GT(skyColorAverage(m.sunColor()), 0);
    }
  }
}

TEST(SunSkyModel, SunDiscAndRadianceFollowTheSizeMultiplier) {
  for (float size : {1.0f, 4.0f}) {
    SunSkyParams p;
    p.sizeMultiplier = size;
    const SunSkyModel m = skyModelFor(0, 3, 1.0, p);
    // The sine of the disc's angular radius: 0.00466 at size 1 and four times that at size 4.
    const double r = size * 6.95e5 / 1.4914e8;
    EXPECT_NEAR(m.cosSunRadius(), std::sqrt(1 - r * r), 1e-12);
    // Radiance times (1 - cosine) must give back the sun colour, so a larger disc is dimmer per
    // direction. For the same sun colour, size 4 has about a sixteenth of the radiance of size 1.
    EXPECT_NEAR(m.sunRadiance().g * (1 - m.cosSunRadius()) / m.sunColor().g, 1.0, 1e-4);
  }
  EXPECT_NEAR(skyModelFor(0, 3, 1.0).cosSunRadius(), 0.999989, 1e-6);
}

TEST(SunSkyModel, AtmosphereReddensAndDimsTheSun) {
  const SunSkyModel high = skyModelFor(0, 3, 1.4);
  const SunSkyModel low = skyModelFor(0, 3, 0.05);
  const SunSkyModel hazy = skyModelFor(0, 9, 1.4);
  // The ratio of red to blue measures the reddening independently of the dimming, which the next
  // line checks.
  EXPECT_GT(low.sunColor().r / low.sunColor().b, high.sunColor().r / high.sunColor().b);
  EXPECT_LT(skyColorAverage(low.sunColor()), skyColorAverage(high.sunColor()));
  EXPECT_LT(skyColorAverage(hazy.sunColor()), skyColorAverage(high.sunColor()));
}

TEST(SunSkyModel, DirectColourModeIsNeutralWhateverTheTurbidity) {
  for (float turbidity : {2.0f, 5.0f, 10.0f}) {
    SunSkyParams p;
    p.colorMode = kldx::kSunColorDirect;
    p.photometricScale = 0.001f;
    p.intensity = 2;
    const SunSkyModel m = skyModelFor(0, turbidity, 0.4, p);
    for (const Color& c : {m.sunColor(), m.sunRadiance()}) {
      EXPECT_FLOAT_EQ(c.r, c.g) << turbidity;
      EXPECT_FLOAT_EQ(c.g, c.b) << turbidity;
    }
    // 0.5 over the scale, then times the scale and the intensity.
    EXPECT_FLOAT_EQ(m.sunColor().g, 1.0f);
    // The disc's radiance carries the same total as the sun colour. The tolerance is looser
    // because 1 - cosine is a small difference of nearly equal numbers.
    EXPECT_NEAR(m.sunRadiance().g * (1 - m.cosSunRadius()), 1.0, 1e-3);
  }
}

TEST(SunSkyModel, OvercastDependsOnlyOnElevation) {
  SunSkyParams p;
  // Must match the colour space passed to rgbToXyz below, or the chromaticities would come out
  // wrong.
  p.rgbColorSpace = 1;
  const SunSkyModel m = skyModelFor(kldx::kSkyCieOvercast, 4, 0.6, p);
  for (double e : {0.05, 0.4, 1.2}) {
    const Color reference = m.skyRadiance(skyDirectionAt(e, 0), false);
    for (double a : {0.3, 2.0, 4.5}) {
      const Color c = m.skyRadiance(skyDirectionAt(e, a), false);
      EXPECT_NEAR(c.g, reference.g, 1e-4 * reference.g) << e << " " << a;
    }
    const Color xyz = KUtils::rgbToXyz(reference, 1);
    const float sum = xyz.r + xyz.g + xyz.b;
    // Dividing by the sum removes the brightness, so one pair of chromaticities holds at every
    // elevation.
    EXPECT_NEAR(xyz.r / sum, 0.31, 1e-3);
    EXPECT_NEAR(xyz.g / sum, 0.33, 1e-3);
  }
  EXPECT_GT(m.skyRadiance({0, 0, 1}, false).g, m.skyRadiance(skyDirectionAt(0.1, 0), false).g);
}

TEST(SunSkyModel, CieSkiesGiveTheHorizontalIlluminance) {
  for (int model : {kldx::kSkyCieClear, kldx::kSkyCieOvercast}) {
    SunSkyParams p;
    p.horizIllum = 18000;
    p.photometricScale = 0.01f;
    const SunSkyModel m = skyModelFor(model, 3, 0.7, p);
    // The radiance carries the photometric scale, so the integral comes to about 180 and is
    // divided by 0.01 to get back to 18000.
    const double illuminance = skyColorAverage(cosineWeightedSky(m, 300)) / p.photometricScale;
    EXPECT_NEAR(illuminance, 18000, 18000 * 0.03) << model;
  }
}

TEST(SunSkyModel, GroundBlendIsContinuous) {
  for (int model : {0, 3, 4}) {
    SunSkyParams p;
    p.photometricScale = 0.001f;
    const SunSkyModel m = skyModelFor(model, 3, 0.5, p);
    float largestStep = 0, largest = 0;
    Color previous = m.skyRadiance(skyDirectionAt(-0.3, 2.0), true);
    // Walks from 0.3 radians below the horizon to 0.3 above it in steps of 0.0001. A hard edge
    // would show up as one large step, however fine the walk.
    for (int i = 1; i <= 6000; ++i) {
      const Color c = m.skyRadiance(skyDirectionAt(-0.3 + i * 1e-4, 2.0), true);
      largestStep = std::max(largestStep, std::fabs(c.g - previous.g));
      largest = std::max(largest, c.g);
      previous = c;
    }
    EXPECT_LT(largestStep, largest * 0.01f) << model;
    // Well below the horizon only the ground is seen.
    EXPECT_EQ(m.skyRadiance(skyDirectionAt(-0.5, 1.0), true), m.groundColor()) << model;
  }
}

TEST(SunSkyModel, GroundIrradianceMatchesAFineIntegral) {
  for (int model : {0, 1, 2, 4}) {
    SunSkyParams p;
    p.photometricScale = 0.001f;
    const SunSkyModel m = skyModelFor(model, 4, 0.6, p);
    // Both terms are irradiance over pi. The disc covers a solid angle of 2 pi (1 - cosine), and
    // radiance times (1 - cosine) is the sun colour, so the sun adds 2 pi times its colour, or 2
    // after the division. The 0.6 in the sine must stay equal to the sun elevation given to
    // skyModelFor.
    const double expected = cosineWeightedSky(m, 400).g / kSkyPi + 2 * m.sunColor().g * std::sin(0.6);
    EXPECT_NEAR(m.groundIrradiance().g, expected, expected * 0.01) << model;
    EXPECT_NEAR(m.groundColor().g, 0.2 * m.groundIrradiance().g, 1e-3 * m.groundColor().g) << model;
  }
}

TEST(SunSkyModel, HorizonOffsetLowersTheHorizon) {
  SunSkyParams p;
  p.horizonOffset = 30;
  const SunSkyModel shifted = skyModelFor(0, 3, 0.8, p);
  const SunSkyModel plain = skyModelFor(0, 3, 0.8);
  // A direction 5 degrees below the horizon shows the sky at 95 * 150 / 180
  // degrees from the zenith, above the horizon.
  const Color below = shifted.skyRadiance(skyDirectionAt(-5 * kSkyPi / 180, 2.0), false);
  EXPECT_GT(below.g, 0);
  // 95 * 150 / 180 is 79.17 degrees from the zenith, so the plain model is asked for a direction
  // 10.83 degrees up.
  const double seen = kSkyPi / 2 - 95.0 * 150.0 / 180.0 * kSkyPi / 180;
  const Color same = plain.skyRadiance(skyDirectionAt(seen, 2.0), false);
  EXPECT_NEAR(below.g, same.g, 1e-3 * same.g);
}

TEST(SunSpectrum, ExtraterrestrialPeakIsWhereWiensLawPutsIt) {
  const auto& s = kldx::extraterrestrialSunSpectrum();
  const auto peak = std::max_element(s.begin(), s.end()) - s.begin();
  // Samples are 4 nm apart, and the added 2 moves from the start of the peak's interval to its
  // middle.
  const double nm = kldx::kSunSpectrumFirst + 4.0 * static_cast<double>(peak) + 2;
  // The law gives 501.5 nm. The tolerance is one sample interval, as the peak can't be located
  // more finely.
  EXPECT_NEAR(nm, 2.897771955e6 / 5778, 4.0);
  // A black body's peak spectral radiance is 4.0956e-6 T^5 W/(m^3 sr); over
  // its exitance sigma T^4 / pi that carries the solar constant per nm.
  const double peakIrradiance = 1361 * std::numbers::pi * 4.0956e-6 * 5778 / 5.670374e-8 * 1e-9;
  // The formula comes to about 1.784.
  EXPECT_NEAR(s[static_cast<size_t>(peak)], peakIrradiance, 0.01);
}

TEST(SunSpectrum, RegularSpectrumInterpolatesInsideAndIsZeroOutside) {
  const kldx::RegularSpectrum spectrum(400, 500, {1, 3, 5});
  struct SpectrumCase {
    float nm, value;
  };
  // Three samples over 400 to 500 lie 50 nm apart, so 425 is halfway between 1 and 3 and gives 2.
  // The upper end is exclusive: 499.9 still gives nearly 5, while 500 itself gives 0.
  for (const SpectrumCase c : {SpectrumCase{399.9f, 0}, SpectrumCase{400, 1}, SpectrumCase{425, 2},
                               SpectrumCase{475, 4}, SpectrumCase{499.9f, 4.996f}, SpectrumCase{500, 0}}) {
    EXPECT_NEAR(spectrum.value(c.nm), c.value, 1e-3) << c.nm;
  }
}

}  // namespace
