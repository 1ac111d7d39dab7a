#pragma once
// The sun's spectrum through the atmosphere and its colour.

#include <array>
#include <cstdint>
#include <vector>

#include "kutils/colour/color.h"
#include "kutils/colour/xyz_integration.h"

namespace kldx {

// Evenly spaced samples from `first` to `last` nm: 0 outside [first, last),
// linear between the two samples around the wavelength inside.
class RegularSpectrum final : public KUtils::Spectrum {
 public:
  RegularSpectrum(float first, float last, std::vector<float> samples)
      : first_(first), last_(last), samples_(std::move(samples)) {}
  float value(float nanometres) const override;

 private:
  float first_;
  float last_;
  std::vector<float> samples_;
};

inline constexpr int kSunSpectrumSamples = 114;
inline constexpr float kSunSpectrumFirst = 350.0f;  // nm, in steps of 4 nm

// The sun's spectral irradiance above the atmosphere, W/m^2/nm, averaged
// over each 4 nm bin from 350 nm: a 5778 K black body carrying the solar
// constant of 1361 W/m^2.
const std::array<double, kSunSpectrumSamples>& extraterrestrialSunSpectrum();

// Scene RGB of a spectrum sampled every 4 nm from 350 nm, integrated against
// the 10-degree observer and scaled so that the channel mean is the
// luminance Y.
KUtils::Color spectrumToSceneRgb(const std::array<double, kSunSpectrumSamples>& samples, int32_t rgbColorSpace);

// The sun's colour at zenith angle `thetaS` (radians) for a sky model and a
// turbidity, before the fade below the horizon: the extraterrestrial
// spectrum through the relative air mass with Rayleigh and aerosol
// attenuation, over 2 pi, in photometric units unless the model is 3 or the
// colour space is 1 (those are scaled to 127500 for the unattenuated sun).
KUtils::Color sunSpectrumColor(double thetaS, double turbidity, int32_t skyModel, int32_t rgbColorSpace);

}  // namespace kldx
