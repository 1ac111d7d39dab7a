#include "kutils/colour/xyz_integration.h"

#include <gtest/gtest.h>

#include "kutils/colour/cie_observer.h"

namespace {

using KUtils::Color;
using KUtils::ColorMatchingFunctions;

// The published sums of the tabulated functions (380..780 nm, 5 nm) and the
// sums weighted by sample number (1..81), which also catch swapped entries.
TEST(CieObserver, TableChecksums) {
  const struct {
    const char* name;
    const ColorMatchingFunctions& cmf;
    double sums[3];
    double weighted[3];
  } tables[] = {
      {"1931", KUtils::cie1931Observer,
       {21.371525208630008, 21.371327790000002, 21.371540208989998},
       {841.04296874327, 791.5592232900002, 338.0584031024899}},
      {"1964", KUtils::cie1964Observer,
       {23.329353126499992, 23.33203774290001, 23.334152676000002},
       {900.8299881649004, 839.215004703, 353.643720476}},
  };
  for (const auto& t : tables) {
    const float* columns[3] = {t.cmf.x, t.cmf.y, t.cmf.z};
    for (int c = 0; c < 3; ++c) {
      double sum = 0, weighted = 0;
      for (int i = 0; i < ColorMatchingFunctions::kSamples; ++i) {
        sum += columns[c][i];
        weighted += columns[c][i] * (i + 1.0);
      }
      EXPECT_NEAR(sum, t.sums[c], 1e-6) << t.name << " column " << c;
      EXPECT_NEAR(weighted, t.weighted[c], 1e-4) << t.name << " column " << c;
    }
  }
  // The 1931 luminosity function peaks at 555 nm with exactly 1.
  EXPECT_EQ(KUtils::cie1931Observer.y[35], 1.0f);
}

class ConstantSpectrum : public KUtils::Spectrum {
 public:
  float value(float) const override { return 1.0f; }
};

// 1 only around one sample wavelength of the integration.
class LineSpectrum : public KUtils::Spectrum {
 public:
  explicit LineSpectrum(float nm) : m_nm(nm) {}
  float value(float nm) const override { return nm > m_nm - 0.1f && nm < m_nm + 0.1f ? 1.0f : 0.0f; }

 private:
  float m_nm;
};

TEST(SpectrumToXyz, EqualEnergySpectrum) {
  // The 1931 functions have equal areas; the sample sum times 5 nm.
  const Color xyz1931 = KUtils::spectrumToXyz1931(ConstantSpectrum());
  EXPECT_NEAR(xyz1931.g, 5 * 21.3713, 0.05);
  EXPECT_NEAR(xyz1931.r / xyz1931.g, 1.0, 5e-4);
  EXPECT_NEAR(xyz1931.b / xyz1931.g, 1.0, 5e-4);
  const Color xyz1964 = KUtils::spectrumToXyz(ConstantSpectrum());
  EXPECT_NEAR(xyz1964.g, 5 * 23.3320, 0.05);
}

TEST(SpectrumToXyz, InterpolatesBetweenSamples) {
  // 550.2 nm lies 0.04 of the way from the 550 nm sample (34) to 555 nm.
  const Color a = KUtils::spectrumToXyz1931(LineSpectrum(550.2f));
  const auto& c31 = KUtils::cie1931Observer;
  EXPECT_NEAR(a.r, 0.4 * (c31.x[34] * 0.96 + c31.x[35] * 0.04), 1e-6);
  EXPECT_NEAR(a.g, 0.4 * (c31.y[34] * 0.96 + c31.y[35] * 0.04), 1e-6);
  EXPECT_NEAR(a.b, 0.4 * (c31.z[34] * 0.96 + c31.z[35] * 0.04), 1e-6);

  // The first sample, 380.2 nm, against the 10-degree functions.
  const Color b = KUtils::spectrumToXyz(LineSpectrum(380.2f));
  const auto& c64 = KUtils::cie1964Observer;
  EXPECT_NEAR(b.g, 0.4 * (c64.y[0] * 0.96 + c64.y[1] * 0.04), 1e-9);

  // The last sample, 779.8 nm, between the last two table entries.
  const Color c = KUtils::spectrumToXyz(LineSpectrum(779.8f));
  EXPECT_NEAR(c.g, 0.4 * (c64.y[79] * 0.04 + c64.y[80] * 0.96), 1e-9);
}

}  // namespace
