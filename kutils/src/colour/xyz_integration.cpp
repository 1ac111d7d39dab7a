/*
 * Turns a spectrum into XYZ with a midpoint sum over 380 to 780 nm; both entry points share one
 * integrator and differ only in the observer table they pass.
 */
#include "kutils/colour/xyz_integration.h"

#include <algorithm>

#include "kutils/colour/cie_observer.h"

namespace KUtils {
namespace {

Color integrate(const Spectrum& spectrum, const ColorMatchingFunctions& cmf) {
  constexpr int kSteps = 1000;
  constexpr double kStep = 0.4;  // nm
  double x = 0, y = 0, z = 0;
  for (int i = 0; i < kSteps; ++i) {
    // The middle of each step: 380.2 nm for i = 0, 779.8 nm for i = 999.
    const double lambda = 380.2 + kStep * i;
    // Position in 5 nm samples, interpolated between samples j and j + 1.
    const double p = 0.04 + 0.08 * i;
    // For i = 100, p is 8.04, so sample 8 weighs 0.96 and sample 9 weighs 0.04. The upper bound
    // keeps j + 1 inside the table.
    const int j = std::clamp(static_cast<int>(p), 0, ColorMatchingFunctions::kSamples - 2);
    const double w = p - j;
    const auto at = [&](const float* f) { return f[j] * (1 - w) + f[j + 1] * w; };
    const double v = spectrum.value(static_cast<float>(lambda));
    x += v * at(cmf.x);
    y += v * at(cmf.y);
    z += v * at(cmf.z);
  }
  return {static_cast<float>(x * kStep), static_cast<float>(y * kStep), static_cast<float>(z * kStep)};
}

}  // namespace

Color spectrumToXyz(const Spectrum& spectrum) { return integrate(spectrum, cie1964Observer); }

Color spectrumToXyz1931(const Spectrum& spectrum) { return integrate(spectrum, cie1931Observer); }

}  // namespace KUtils
