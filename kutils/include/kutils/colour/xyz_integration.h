#pragma once
// Spectra and their CIE XYZ colour.

#include "kutils/colour/color.h"

namespace KUtils {

// A spectral distribution: a value at each wavelength.
class Spectrum {
 public:
  virtual ~Spectrum() = default;
  virtual float value(float nanometres) const = 0;
};

// XYZ of a spectrum (returned as r = X, g = Y, b = Z), integrated over
// 380..780 nm in 0.4 nm steps against the CIE 1964 10-degree observer; the
// second function uses the CIE 1931 2-degree observer.
Color spectrumToXyz(const Spectrum& spectrum);
Color spectrumToXyz1931(const Spectrum& spectrum);

}  // namespace KUtils
