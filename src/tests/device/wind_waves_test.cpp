// Wave components of the wind-wave spectrum.
#include <gtest/gtest.h>

#include <cmath>

#include "kldx/shading/ocean/wind_waves.h"

namespace {

using kldx::WaveSpectrum;

TEST(WaveSpectrum, FrequenciesFromTheWindPeak) {
  WaveSpectrum spectrum;
  spectrum.windX = 20;
  spectrum.seed = 7;
  spectrum.heightFactor = 2;
  ASSERT_TRUE(spectrum.generate(5, 0.5f));
  ASSERT_EQ(spectrum.count(), 5);
  // Each frequency is 1.3 times the one before, starting at about 8.5946 / wind speed: 8.5946 / 20
  // = 0.4297.
  const float omega[] = {0.4297f, 0.5586f, 0.7262f, 0.9441f, 1.2273f};
  float total = 0;
  for (int i = 0; i < 5; ++i) {
    const WaveSpectrum::Component& c = spectrum.components()[i];
    EXPECT_NEAR(c.frequency, omega[i], 1e-4f) << i;
    EXPECT_FLOAT_EQ(c.scaledFrequency, c.frequency * 0.5f);
    // Deep-water dispersion, k = ω² / g with g = 9.8.
    EXPECT_FLOAT_EQ(c.wavenumber, c.frequency * c.frequency / 9.8f);
    EXPECT_GT(c.amplitude, 0.0f);
    total += c.amplitude;
  }
  // The peak component carries more energy than the far tail.
  EXPECT_GT(spectrum.components()[1].amplitude, spectrum.components()[4].amplitude);
  EXPECT_FLOAT_EQ(spectrum.amplitudeTotal, total);
  EXPECT_NEAR(spectrum.directionX, 1.0f, 1e-6f);
  EXPECT_EQ(spectrum.directionY, 0.0f);
  EXPECT_EQ(spectrum.frequencyScale, 0.5f);
  EXPECT_EQ(spectrum.trailing0, 0.0f);
  EXPECT_EQ(spectrum.trailing1, 1.0f);

  // Normaliser = height * 0.2 * g / ω0² / sqrt(E), with E the energies' sum.
  float energy = 0;
  for (int i = 0; i < 5; ++i) energy += spectrum.components()[i].amplitude * spectrum.components()[i].amplitude;
  // The factor before the root is 2 × 0.2 × 9.8 = 3.92 over 0.4297², about 21.2. The tolerance is
  // relative because omega[0] is rounded to four digits and enters squared.
  EXPECT_NEAR(spectrum.amplitudeNormaliser, 2 * 0.2f * 9.8f / (omega[0] * omega[0]) / std::sqrt(energy),
              spectrum.amplitudeNormaliser * 1e-3f);
}

TEST(WaveSpectrum, NoWindGivesNoWaves) {
  WaveSpectrum spectrum;
  ASSERT_TRUE(spectrum.generate(40, 1.0f));
  // This is what 8.5946 / speed gives at a speed of 1e-6, so calm air yields a huge but finite
  // frequency. Floats of this size are 1 apart, hence the tolerance.
  EXPECT_NEAR(spectrum.components()[0].frequency, 8.5946e6f, 1.0f);
  for (int i = 0; i < spectrum.count(); ++i) EXPECT_EQ(spectrum.components()[i].amplitude, 0.0f) << i;
  EXPECT_EQ(spectrum.directionX, 0.0f);
  EXPECT_EQ(spectrum.directionY, 0.0f);
  // With no energy to divide by, the normaliser must come out as 0 and not as NaN or infinity.
  EXPECT_EQ(spectrum.amplitudeNormaliser, 0.0f);
  EXPECT_EQ(spectrum.amplitudeTotal, 0.0f);
}

TEST(WaveSpectrum, RandomValuesDependOnlyOnSeedAndIndex) {
  WaveSpectrum a, b, c;
  a.windX = b.windX = 3;
  c.windY = -11;
  a.seed = b.seed = c.seed = 12345;
  ASSERT_TRUE(a.generate(6, 1.0f));
  ASSERT_TRUE(b.generate(6, 1.0f));
  // Wind, count and scale all differ from the first spectrum, so equal random values below show
  // that none of them takes part.
  ASSERT_TRUE(c.generate(3, 2.0f));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(a.components()[i].random, b.components()[i].random);
    EXPECT_EQ(a.components()[i].amplitude, b.components()[i].amplitude);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.components()[i].random, c.components()[i].random);
  EXPECT_NE(a.components()[0].random, a.components()[1].random);

  // Seed 0: r = 7 after mixing; the first step gives a1 and r by the LCG.
  WaveSpectrum zero;
  ASSERT_TRUE(zero.generate(1, 1.0f));
  // Unsigned arithmetic wraps modulo 2^32: 7724619060 becomes 3429651764, whose upper 16 bits,
  // 52332, form the lower half of the result. The upper half comes from the second step.
  const uint32_t a1 = 7u * 1103515245u + 12345u;
  const uint32_t r = a1 * 1103515245u + 12345u;
  EXPECT_EQ(zero.components()[0].random, (r & 0xffff0000u) | (a1 >> 16));
}

TEST(WaveSpectrum, ResizeFillsDefaultsAndAllocatesExactly) {
  WaveSpectrum spectrum;
  ASSERT_TRUE(spectrum.resize(3));
  EXPECT_EQ(spectrum.capacity(), 3);
  for (int i = 0; i < 3; ++i) {
    const WaveSpectrum::Component& c = spectrum.components()[i];
    EXPECT_EQ(c.scaledFrequency, 1.0f);
    EXPECT_EQ(c.frequency, 1.0f);
    EXPECT_EQ(c.amplitude, 0.0f);
    EXPECT_EQ(c.wavenumber, 1.0f);
    EXPECT_EQ(c.random, 1u);
  }
  // Generating gives the records nonzero amplitudes, so kept records can be told from ones reset
  // to the defaults.
  spectrum.windX = 5;
  ASSERT_TRUE(spectrum.generate(3, 1.0f));
  ASSERT_TRUE(spectrum.resize(1));  // lowering keeps the storage
  EXPECT_EQ(spectrum.capacity(), 3);
  EXPECT_NE(spectrum.components()[0].amplitude, 0.0f);
  // Storage for 3 is still there, but record 1 was dropped by the resize to 1 and must not show
  // its old values.
  ASSERT_TRUE(spectrum.resize(2));  // records above the count start over
  EXPECT_NE(spectrum.components()[0].amplitude, 0.0f);
  EXPECT_EQ(spectrum.components()[1].amplitude, 0.0f);
  EXPECT_EQ(spectrum.components()[1].random, 1u);
  // Half of 3 rounds down to 1, so growth gives 3 + 1 = 4, which is also the count asked for.
  ASSERT_TRUE(spectrum.resize(4));  // grows by half, at least to the count
  EXPECT_EQ(spectrum.capacity(), 4);
  EXPECT_EQ(spectrum.components()[3].random, 1u);
}

}  // namespace
