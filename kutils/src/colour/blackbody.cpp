/*
 * Turns a temperature into an RGB colour by summing Planck's law against the CIE 1964 observer,
 * and searches the other way for the temperature nearest a given colour. The search compares
 * against a table with one normalised colour per kelvin, built for one set of primaries at a time.
 * Both directions work on colours scaled to an average of 1, so brightness plays no part.
 */
#include "kutils/colour/blackbody.h"

#include <algorithm>
#include <cmath>

#include "colour_space_data.h"
#include "kutils/colour/cie_observer.h"

namespace KUtils {

struct ColorTemperature::Table {
  Color entries[kTableSize];
};

namespace ColourSpaceData {

Color blackbodyRgb(float kelvin, const Matrix& xyzToRgb) {
  constexpr double kPlanckTimesLight = 1.9864455003959036e-25;  // h c, J m
  constexpr double kBoltzmann = 1.3806504e-23;                  // k, J/K
  constexpr double kFirstRadiation = 3.7417712843186317e-16;    // 2 pi h c^2, W m^2
  const ColorMatchingFunctions& cmf = cie1964Observer;
  double x = 0, y = 0, z = 0;
  for (int i = 0; i < ColorMatchingFunctions::kSamples; ++i) {
    // Samples start at 380 nm and lie 5 nm apart; 1e-9 turns nanometres into metres. The factor 5
    // applied to the sums below is that step width.
    const double lambda = (380.0 + 5.0 * i) * 1e-9;
    const double radiance =
        kFirstRadiation /
        (std::pow(lambda, 5) * (std::exp(kPlanckTimesLight / (lambda * kBoltzmann * kelvin)) - 1.0));
    x += radiance * cmf.x[i];
    y += radiance * cmf.y[i];
    z += radiance * cmf.z[i];
  }
  const Vector rgb = xyzToRgb * Vector{static_cast<float>(5 * x), static_cast<float>(5 * y),
                                       static_cast<float>(5 * z)};
  // Colours outside the target gamut give negative components, which are cut to zero.
  return {std::max(rgb.x, 0.0f), std::max(rgb.y, 0.0f), std::max(rgb.z, 0.0f)};
}

}  // namespace ColourSpaceData

Color blackbodyColor(float kelvin, int primaries) {
  const ColourSpaceData::Primaries& space = ColourSpaceData::primaries(primaries);
  const Color c = ColourSpaceData::blackbodyRgb(kelvin, space.xyzToRgb);
  // The factors make 6500 K neutral; they unbalance the average, so normalising has to come after
  // them.
  const Color& f = space.whiteFactors;
  return ColourSpaceData::normalizedToAverage({c.r * f.r, c.g * f.g, c.b * f.b});
}

ColorTemperature::ColorTemperature() = default;
ColorTemperature::~ColorTemperature() = default;

void ColorTemperature::setColorSpace(int primaries) {
  // The table is refilled only when the primaries change, since each entry costs a full spectral
  // sum.
  if (m_table && primaries == m_primaries) return;
  if (!m_table) m_table = std::make_unique<Table>();
  for (int i = 0; i < kTableSize; ++i) {
    m_table->entries[i] = blackbodyColor(static_cast<float>(kFirstKelvin + i), primaries);
  }
  m_primaries = primaries;
}

// Returns the black-body colour for the kelvin found, with average 1, not the input's brightness.
Color ColorTemperature::estimate(const Color& colour, float& kelvin) {
  if (!m_table) setColorSpace(m_primaries);

  const float average = (colour.r + colour.g + colour.b) / 3.0f;
  // Guards the division: for black the average and limit are both 0, so each component passes the
  // >= test and becomes 0 without being divided.
  const float limit = std::fabs(average) * 1e18f;
  const auto normalize = [&](float c) { return std::fabs(c) >= limit ? 0.0f : c / average; };
  const Color target = {normalize(colour.r), normalize(colour.g), normalize(colour.b)};

  const auto entryAt = [&](float t) -> const Color& {
    // hi starts one past the last entry, so the index is clamped to the table.
    const float index = std::floor(t) - static_cast<float>(kFirstKelvin);
    return m_table->entries[static_cast<int>(std::clamp(index, 0.0f, float(kTableSize - 1)))];
  };
  const auto distance = [&](const Color& c) {
    const float dr = c.r - target.r, dg = c.g - target.g, db = c.b - target.b;
    return dr * dr + dg * dg + db * db;
  };

  // Each round keeps the best of 11 parts, judged by their midpoints. A span of 11000 K would
  // shrink to 1000, about 91, 8.3 and 0.75 K, and the loop stops early once both ends share a
  // whole kelvin.
  constexpr int kParts = 11;
  constexpr int kRounds = 4;
  float lo = static_cast<float>(kFirstKelvin);
  float hi = static_cast<float>(kFirstKelvin + kTableSize);
  for (int round = 0; round < kRounds && std::trunc(lo) != std::trunc(hi); ++round) {
    const float width = (hi - lo) / kParts;
    int best = 0;
    float bestDistance = 0;
    for (int part = 0; part < kParts; ++part) {
      const float d = distance(entryAt(lo + (static_cast<float>(part) + 0.5f) * width));
      // Part 0 always sets the first distance; on a tie the lower temperature stays.
      if (part == 0 || d < bestDistance) {
        best = part;
        bestDistance = d;
      }
    }
    // Both new ends derive from the old lo, so it is saved before being overwritten.
    const float start = lo;
    lo = start + static_cast<float>(best) * width;
    hi = start + static_cast<float>(best + 1) * width;
  }
  kelvin = std::floor((lo + hi) / 2);
  return blackbodyColor(kelvin, m_primaries);
}

}  // namespace KUtils
