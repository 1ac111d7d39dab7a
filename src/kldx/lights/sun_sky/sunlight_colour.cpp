/*
 * Turns a black-body sun into scene RGB by working on a fixed grid of wavelengths.
 * sunSpectrumColor reads the extraterrestrial table, attenuates each sample and hands the result
 * to spectrumToSceneRgb, which wraps it in a RegularSpectrum for the XYZ integration. In the
 * relative modes the unattenuated table takes the same route first, to supply the scale. The table
 * is the one piece of shared state and does not change once built.
 */
#include "sunlight_colour.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kutils/colour/colour_space.h"

namespace kldx {
namespace {

constexpr double kSunTemperature = 5778.0;  // K
constexpr double kSolarConstant = 1361.0;   // W/m^2
constexpr double kSpectrumStep = 4.0;       // nm
constexpr int kBinSubsamples = 16;

// Planck's law, W/(m^2 sr m) at a wavelength in metres.
double planckRadiance(double metres, double kelvin) {
  constexpr double h = 6.62607015e-34, c = 2.99792458e8, k = 1.380649e-23;
  return 2 * h * c * c / std::pow(metres, 5) / std::expm1(h * c / (metres * k * kelvin));
}

}  // namespace

float RegularSpectrum::value(float nanometres) const {
  if (samples_.empty() || nanometres < first_ || nanometres >= last_) return 0.0f;
  // A lone sample has no neighbour to blend with, and size() - 2 below would wrap around as an
  // unsigned value.
  if (samples_.size() == 1) return samples_[0];
  const float position = (nanometres - first_) * static_cast<float>(samples_.size() - 1) / (last_ - first_);
  // Rounding can bring position up to the last index; the cap keeps i + 1 inside the vector.
  const auto i = std::min(static_cast<size_t>(position), samples_.size() - 2);
  const float t = position - static_cast<float>(i);
  return samples_[i] + (samples_[i + 1] - samples_[i]) * t;
}

const std::array<double, kSunSpectrumSamples>& extraterrestrialSunSpectrum() {
  // The static local is filled on the first call and reused afterwards.
  static const std::array<double, kSunSpectrumSamples> spectrum = [] {
    // pi B(T) is the emitted exitance; scaling by the solar constant over
    // sigma T^4 gives the irradiance at the earth, per nm.
    constexpr double sigma = 5.670374419e-8;
    const double scale = kSolarConstant * std::numbers::pi / (sigma * std::pow(kSunTemperature, 4)) * 1e-9;
    std::array<double, kSunSpectrumSamples> s{};
    for (int k = 0; k < kSunSpectrumSamples; ++k) {
      double sum = 0;
      for (int j = 0; j < kBinSubsamples; ++j) {
        // Takes the midpoints of 16 equal slices of the bin: for k = 0 they run from 350.125 to
        // 353.875 nm.
        const double nm = kSunSpectrumFirst + kSpectrumStep * (k + (j + 0.5) / kBinSubsamples);
        sum += planckRadiance(nm * 1e-9, kSunTemperature);
      }
      s[static_cast<size_t>(k)] = sum / kBinSubsamples * scale;
    }
    return s;
  }();
  return spectrum;
}

KUtils::Color spectrumToSceneRgb(const std::array<double, kSunSpectrumSamples>& samples, int32_t rgbColorSpace) {
  const RegularSpectrum spectrum(kSunSpectrumFirst, kSunSpectrumFirst + kSpectrumStep * kSunSpectrumSamples,
                                 {samples.begin(), samples.end()});
  const KUtils::Color xyz = KUtils::spectrumToXyz(spectrum);
  KUtils::Color rgb = KUtils::xyzToRgb(xyz, rgbColorSpace);
  const float mean = (rgb.r + rgb.g + rgb.b) / 3;
  // A zero mean, as from a black spectrum, is left unscaled to avoid dividing by zero.
  if (mean != 0) rgb *= xyz.g / mean;
  return rgb;
}

KUtils::Color sunSpectrumColor(double thetaS, double turbidity, int32_t skyModel, int32_t rgbColorSpace) {
  const auto& outside = extraterrestrialSunSpectrum();
  // The cap is about 89.91 degrees. It keeps the cosine positive and the base of the fractional
  // power above zero; past 93.885 degrees that power would be NaN.
  const double theta = std::min(thetaS, 1.5692255);
  const double airMass =
      1 / (std::cos(theta) + 0.15 * std::pow(93.885 - theta * 180 / std::numbers::pi, -1.253));
  // Turbidity 1 gives about 0.0002, almost no haze, and turbidity 2 about 0.0463.
  const double aerosol = 0.04608366 * turbidity - 0.04586026;
  std::array<double, kSunSpectrumSamples> attenuated{};
  for (int k = 0; k < kSunSpectrumSamples; ++k) {
    const double micrometres = (kSunSpectrumFirst + kSpectrumStep * k) / 1000;
    const double rayleigh = std::exp(-0.008735 * std::pow(micrometres, -4.08) * airMass);
    const double haze = std::exp(-aerosol * std::pow(micrometres, -1.3) * airMass);
    attenuated[static_cast<size_t>(k)] = outside[static_cast<size_t>(k)] * rayleigh * haze;
  }
  const bool relative = skyModel == 3 || rgbColorSpace == 1;
  double scale = 1 / (2 * std::numbers::pi);
  if (relative) {
    // The reference is the sun before attenuation, so a low sun stays dimmer and redder instead of
    // being normalised back up.
    const KUtils::Color unattenuated = spectrumToSceneRgb(outside, rgbColorSpace);
    const double mean = (unattenuated.r + unattenuated.g + unattenuated.b) / 3.0;
    if (mean > 0) scale *= 127500 / mean;
  } else {
    // 683 lm/W converts the watt-based luminance to photometric units.
    scale *= 683;
  }
  KUtils::Color rgb = spectrumToSceneRgb(attenuated, rgbColorSpace) * static_cast<float>(scale);
  // Colours outside the RGB gamut can have negative channels, which are cut to zero.
  rgb = {std::max(rgb.r, 0.0f), std::max(rgb.g, 0.0f), std::max(rgb.b, 0.0f)};
  return rgb;
}

}  // namespace kldx
