/*
 * These tests hold the ocean transforms, spectra and node preparation against reference results
 * built in the test itself. Seeded random grids feed fft1D and fft2D, whose output is compared
 * with a direct sum, with a row-and-column pass by hand and, for calls running at once, with a
 * sequential run. The node tests set inputs on a graph node, call prepare, and then read what it
 * wrote back into inputs of that same node. A value read before prepare, or through a reference
 * kept across a second prepare, would not show the state under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "graph_builder.h"
#include "kldx/shading/ocean/ocean_fft.h"
#include "kldx/shading/ocean/ocean_wave_field.h"
#include "kldx/shading/ocean/wind_waves.h"
#include "kutils/threads/thread_manager.h"
#include "render_log_capture.h"

namespace {

using kldx::Complex;
using kldx::ShadingNode;

// Fills real then imaginary parts in a fixed order, since a braced list is evaluated left to
// right, so one seed gives the same signal on each call.
std::vector<Complex> randomSignal(size_t n, uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<Complex> out(n);
  for (Complex& c : out) c = {value(engine), value(engine)};
  return out;
}

// The forward transform by its definition, in double.
std::vector<std::complex<double>> naiveDft(const std::vector<Complex>& in) {
  const size_t n = in.size();
  std::vector<std::complex<double>> out(n);
  for (size_t k = 0; k < n; ++k) {
    for (size_t j = 0; j < n; ++j) {
      // Reducing j * k modulo n in integers keeps the angle within one turn and so keeps its
      // precision. With n = 1024 and j = k = 1023 the product 1046529 reduces to 1.
      const double angle = -2.0 * std::numbers::pi * static_cast<double>(j * k % n) / static_cast<double>(n);
      out[k] += std::complex<double>(in[j]) * std::polar(1.0, angle);
    }
  }
  return out;
}

// Sign -1 has to match the forward sum, and sign 1 has to bring the input back with no scaling
// here, so the inverse carries the factor 1/n itself. Lengths run from 4 to 1024.
TEST(OceanFft, MatchesTheDefinitionAndInvertsForEveryPowerOfTwo) {
  for (int32_t log2n = 2; log2n <= 10; ++log2n) {
    SCOPED_TRACE(log2n);
    const auto n = size_t{1} << log2n;
    const std::vector<Complex> input = randomSignal(n, static_cast<uint32_t>(log2n));
    const std::vector<std::complex<double>> expected = naiveDft(input);
    std::vector<Complex> data = input;
    ASSERT_TRUE(kldx::fft1D(data.data(), log2n, -1));
    // The error is measured against the largest bin, because a bin close to zero would make a
    // per-bin relative bound meaningless.
    double largest = 0;
    for (const auto& e : expected) largest = std::max(largest, std::abs(e));
    for (size_t k = 0; k < n; ++k) {
      ASSERT_LT(std::abs(std::complex<double>(data[k]) - expected[k]), 1e-4 * largest) << k;
    }
    ASSERT_TRUE(kldx::fft1D(data.data(), log2n, 1));
    for (size_t k = 0; k < n; ++k) ASSERT_LT(std::abs(data[k] - input[k]), 1e-5f) << k;
  }
  // A log2 of 1, a length of 2, is below the smallest size: the call must return false and leave
  // both values as they were.
  std::vector<Complex> tooShort = randomSignal(2, 1);
  const std::vector<Complex> before = tooShort;
  EXPECT_FALSE(kldx::fft1D(tooShort.data(), 1, -1));
  EXPECT_EQ(tooShort, before);
}

TEST(OceanFft, TransformsRowsThenColumnsOnTheWorkers) {
  // The sides differ so that mixing up width and height shows. Their logarithms, 4 and 3, are what
  // the calls by hand pass to fft1D.
  const int32_t width = 16;
  const int32_t height = 8;
  const std::vector<Complex> input = randomSignal(width * height, 7);
  // The same transform by hand: every row, then every column.
  std::vector<Complex> expected = input;
  for (int32_t r = 0; r < height; ++r) kldx::fft1D(expected.data() + r * width, 4, -1);
  for (int32_t c = 0; c < width; ++c) {
    // fft1D works on contiguous values, so a column is gathered into a buffer, transformed and
    // scattered back to every sixteenth cell.
    std::vector<Complex> column(height);
    for (int32_t r = 0; r < height; ++r) column[r] = expected[r * width + c];
    kldx::fft1D(column.data(), 3, -1);
    for (int32_t r = 0; r < height; ++r) expected[r * width + c] = column[r];
  }
  const std::unique_ptr<KUtils::ThreadManager> pool(KUtils::newThreadManager());
  // Runs once without a pool and once with one. The comparison is exact, so splitting the work
  // must not change the arithmetic or the order of the two passes.
  for (KUtils::ThreadManager* threads : {static_cast<KUtils::ThreadManager*>(nullptr), pool.get()}) {
    std::vector<Complex> grid = input;
    ASSERT_TRUE(kldx::fft2D(grid.data(), width, height, threads));
    EXPECT_EQ(grid, expected);
  }
}

// Several grids transformed at once on one pool: every worker keeps to its
// own rows, columns and scratch row, and every result is the sequential one.
TEST(OceanFftConcurrency, GridsTransformedTogetherMatchTheSequentialResult) {
  const int32_t side = 64;
  const std::vector<Complex> input = randomSignal(side * side, 11);
  std::vector<Complex> expected = input;
  ASSERT_TRUE(kldx::fft2D(expected.data(), side, side, nullptr));
  const std::unique_ptr<KUtils::ThreadManager> pool(KUtils::newThreadManager());
  // All three grids exist before a thread starts, because each lambda holds a reference to its
  // element and growing the vector would move them.
  std::vector<std::vector<Complex>> grids(3, input);
  std::vector<std::thread> callers;
  for (std::vector<Complex>& grid : grids) {
    callers.emplace_back([&pool, &grid] { EXPECT_TRUE(kldx::fft2D(grid.data(), side, side, pool.get())); });
  }
  // Joining comes before the comparison, and before the pool and grids go out of scope while
  // callers still use them.
  for (std::thread& caller : callers) caller.join();
  for (const std::vector<Complex>& grid : grids) EXPECT_EQ(grid, expected);
}

TEST(OceanFft, RefusesSidesThatAreNotPowersOfTwoOfAtLeastFour) {
  // Twelve values serve both shapes, 3 by 4 and 4 by 3. A bad width is refused before anything is
  // written, so the grid must still equal the input.
  const std::vector<Complex> input = randomSignal(3 * 4, 3);
  std::vector<Complex> grid = input;
  EXPECT_FALSE(kldx::fft2D(grid.data(), 3, 4, nullptr));
  EXPECT_EQ(grid, input);
  // A bad height is found once the rows are done.
  grid = input;
  EXPECT_FALSE(kldx::fft2D(grid.data(), 4, 3, nullptr));
  // After a refused height the rows are already transformed, so a caller cannot count on its data
  // being intact when fft2D returns false. The 2 is the logarithm of the row length 4.
  std::vector<Complex> firstRow(input.begin(), input.begin() + 4);
  kldx::fft1D(firstRow.data(), 2, -1);
  EXPECT_EQ(std::vector<Complex>(grid.begin(), grid.begin() + 4), firstRow);
}

TEST(OceanSpectrum, PolarGaussianPairsAreStandardNormal) {
  std::mt19937_64 engine(5489);
  double sum = 0;
  double squares = 0;
  const int32_t pairs = 20000;
  for (int32_t i = 0; i < pairs; ++i) {
    const auto [a, b] = kldx::OceanSpectrum::gaussianPair(engine);
    sum += a + b;
    squares += static_cast<double>(a) * a + static_cast<double>(b) * b;
  }
  // Over 40000 values the mean has a standard error of 1/√40000 = 0.005 and the mean square one of
  // √(2/40000) ≈ 0.007, so both bounds allow about four of them. The fixed seed makes the outcome
  // repeatable.
  EXPECT_NEAR(sum / (2 * pairs), 0.0, 0.02);
  EXPECT_NEAR(squares / (2 * pairs), 1.0, 0.03);
}

// One component of the spectrum gives one travelling wave: a cosine height
// with the displacement along the wave vector a quarter period out of
// phase.
TEST(OceanSpectrum, OneComponentGivesOneCosineWave) {
  kldx::OceanSpectrum ocean;
  ocean.resize(8, 8);
  // Cell (5, 4): the wave vector (1, 0) × 2π / 128.
  ocean.h0[4 + 5 * 8] = {1.0f, 0.0f};
  ocean.computeHeightField(0.0f, 1.0f, nullptr);
  for (int32_t i = 0; i < 8; ++i) {
    for (int32_t j = 0; j < 8; ++j) {
      const size_t c = static_cast<size_t>(j + i * 8);
      // The phase depends on i alone, one cell off the centre index 4, so a single period spans
      // the eight rows and the height is the same for each j. At i = 2 the phase is π/2 and the
      // height 0.
      const float phase = static_cast<float>(2.0 * std::numbers::pi * (5 - 4) * i / 8.0);
      EXPECT_NEAR(ocean.h[c].real(), std::cos(phase), 1e-5f) << i << " " << j;
      EXPECT_NEAR(ocean.dz[c].imag(), 0.0f, 1e-6f);
    }
  }
}

// Fixture for the TexWater node. Members initialise in declaration order, which matters here: the
// graph comes from the manager and the builder refers to the graph.
class TexWater : public ::testing::Test {
 protected:
  // Each call adds another output node with the same inputs. Tests change single inputs
  // afterwards, before prepare reads them.
  ShadingNode& water(int32_t resolution) {
    ShadingNode& node = make.node("TexWater", true);
    make.input(node, "resolution").intValue = resolution;
    make.input(node, "wind_magnitude").floats[0] = 10.0f;
    make.input(node, "wind_direction").floats[0] = 30.0f;
    make.input(node, "wind_direction_mult").floats[0] = 0.5f;
    make.input(node, "movement_rate").floats[0] = 1.0f;
    make.input(node, "patch_size").floats[0] = 128.0f;
    make.input(node, "seed").intValue = 42;
    return node;
  }
  // Dereferences customData, so it must be set by then; the tests call this after prepare. The
  // reference cast throws if the node holds data of another type.
  const kldx::TexWaterCustomData& data(const ShadingNode& node) {
    return dynamic_cast<const kldx::TexWaterCustomData&>(*node.customData);
  }
  // Drawing a spectrum advances the engine, so equality with a fresh engine of the node's seed 42
  // means nothing was drawn since the last seeding.
  bool engineUntouched(const ShadingNode& node) { return data(node).engine == std::mt19937_64(42); }

  kldx::ShadingGraphManager manager;
  kldx::ShadingGraph* graph = manager.createGraph();
  kldx_test::GraphBuilder make{*graph};
  kldx_test::LogCapture log;
};

TEST_F(TexWater, TheResolutionSetsTheGridAndIsClampedToTheDeclaredRange) {
  struct Case {
    int32_t resolution, side;
    bool warns;
  };
  // Each step of resolution doubles the side from 32, so 3 gives 256. The value -4 is clamped to
  // 0, giving 32 and one warning.
  for (const Case& c : {Case{0, 32, false}, Case{3, 256, false}, Case{-4, 32, true}}) {
    SCOPED_TRACE(c.resolution);
    ShadingNode& node = water(c.resolution);
    // The log gathers lines over all cases, so only the growth during this prepare is counted.
    const size_t before = log.lines().size();
    node.prepare(0.0f);
    EXPECT_EQ(make.input(node, "nx").intValue, c.side);
    EXPECT_EQ(make.input(node, "ny").intValue, c.side);
    const kldx::ShadingNodeInput& baked = make.input(node, "bakedData");
    EXPECT_EQ(baked.count, c.side * c.side);
    // count holds cells while the list holds three floats for each: a side of 32 gives 1024 and
    // 3072.
    EXPECT_EQ(baked.listFloats.size(), static_cast<size_t>(3 * c.side * c.side));
    EXPECT_EQ(log.lines().size() - before, c.warns ? 1u : 0u);
  }
}

TEST_F(TexWater, ATimeChangeMovesTheWavesWithoutANewSpectrum) {
  ShadingNode& node = water(0);
  node.prepare(1.0f);
  // Both values are copies, because the following prepare calls rewrite the node's data in place.
  const std::vector<Complex> spectrum = data(node).ocean.h0;
  const std::vector<float> first = make.input(node, "bakedData").listFloats;
  ASSERT_FALSE(engineUntouched(node));

  node.prepare(2.0f);
  // The engine was advanced by the first prepare, so it can match a fresh one here only if prepare
  // seeds it again even when it keeps the spectrum.
  EXPECT_TRUE(engineUntouched(node));
  EXPECT_EQ(data(node).ocean.h0, spectrum);
  const std::vector<float>& second = make.input(node, "bakedData").listFloats;
  double change = 0;
  double height = 0;
  // Starts at 2 and steps by 3 to visit only the third component of each cell, the height. The
  // total change must pass one per cent of the total height, well above rounding noise.
  for (size_t v = 2; v < first.size(); v += 3) {
    change += std::fabs(second[v] - first[v]);
    height += std::fabs(first[v]);
  }
  EXPECT_GT(height, 0.0);
  EXPECT_GT(change, 0.01 * height);

  // The same time again gives the same field.
  node.prepare(1.0f);
  EXPECT_EQ(make.input(node, "bakedData").listFloats, first);

  // A patch size within the tolerance keeps the spectrum; a real change draws
  // it again, the same for the same seed.
  make.input(node, "patch_size").floats[0] = 128.0f + 5e-7f;
  node.prepare(1.0f);
  EXPECT_TRUE(engineUntouched(node));
  make.input(node, "patch_size").floats[0] = 64.0f;
  node.prepare(1.0f);
  EXPECT_FALSE(engineUntouched(node));
  EXPECT_NE(data(node).ocean.h0, spectrum);
}

TEST_F(TexWater, NoWindGivesAFlatSea) {
  ShadingNode& node = water(0);
  // A wind this small but not zero must already count as none, leaving exact zeros in all three
  // components.
  make.input(node, "wind_magnitude").floats[0] = 0.0009f;
  node.prepare(3.0f);
  for (float value : make.input(node, "bakedData").listFloats) ASSERT_EQ(value, 0.0f);
}

// Fixture for the SklShaderOceanTex node, whose prepare writes its results to inputs prefixed with
// arg_.
class OceanTex : public ::testing::Test {
 protected:
  ShadingNode& ocean() {
    ShadingNode& node = make.node("SklShaderOceanTex", true);
    make.input(node, "lod").intValue = 5;
    make.input(node, "seed").intValue = 7;
    make.input(node, "sharpness").floats[0] = 0.8f;
    make.input(node, "meter_scale").floats[0] = 1.0f;
    make.input(node, "velmult").floats[0] = 1.0f;
    make.input(node, "velcoh").floats[0] = 0.5f;
    make.input(node, "rgbmult").floats[0] = 3.0f;
    make.input(node, "rgboffset").floats[0] = 0.25f;
    make.input(node, "bell").floats[0] = 0.5f;
    return node;
  }
  float f(ShadingNode& node, const char* name) { return make.input(node, name).floats[0]; }
  int32_t n(ShadingNode& node, const char* name) { return make.input(node, name).intValue; }

  kldx::ShadingGraphManager manager;
  kldx::ShadingGraph* graph = manager.createGraph();
  kldx_test::GraphBuilder make{*graph};
};

TEST_F(OceanTex, TheComponentsAreThoseOfTheWaveSpectrumForTheNodesWind) {
  struct Case {
    bool useWind, vector;
    float wind, velmult, windX, speedFactor;
    int32_t flags;
  };
  // Without usewind the node's wind of 7 is ignored and 0.5 is used. With it, a wind of 0 becomes
  // 1e-6 and 20 passes unchanged. Flag 2 stands for usewind and 1 for vector, so both give 3.
  for (const Case& c : {Case{false, false, 7.0f, 1.14f, 0.5f, 2.0f, 0}, Case{true, false, 0.0f, 1.0f, 1e-6f, 1.0f, 2},
                        Case{true, true, 20.0f, 1.5f, 20.0f, 1.5f, 3}}) {
    SCOPED_TRACE(c.wind);
    ShadingNode& node = ocean();
    make.input(node, "usewind").intValue = c.useWind;
    make.input(node, "vector").intValue = c.vector;
    make.input(node, "wind").floats[0] = c.wind;
    make.input(node, "velmult").floats[0] = c.velmult;
    node.prepare(0.0f);

    // The reference comes from WaveSpectrum itself, so this checks how the node maps its inputs to
    // the generator, not the spectrum formula.
    kldx::WaveSpectrum expected;
    expected.windX = c.windX;
    expected.seed = 7;
    expected.heightFactor = 0.8f;
    ASSERT_TRUE(expected.generate(5, c.speedFactor));
    EXPECT_FLOAT_EQ(expected.frequencyScale, c.speedFactor);
    EXPECT_EQ(n(node, "arg_spectrumCount"), 5);
    // The list interleaves three floats per component, frequency, amplitude and wavenumber, hence
    // 15 for five components.
    const std::vector<float>& waves = make.input(node, "arg_spectrum_angSpeed_magnitude_k").listFloats;
    const std::vector<int32_t>& seeds = make.input(node, "arg_spectrum_seed").ints;
    ASSERT_EQ(waves.size(), 15u);
    ASSERT_EQ(seeds.size(), 5u);
    for (int32_t i = 0; i < 5; ++i) {
      const kldx::WaveSpectrum::Component& w = expected.components()[i];
      EXPECT_EQ(waves[3 * i], w.scaledFrequency);
      EXPECT_EQ(waves[3 * i + 1], w.amplitude);
      EXPECT_EQ(waves[3 * i + 2], w.wavenumber);
      // The random words are unsigned but stored as signed integers; casting back restores the
      // same bits.
      EXPECT_EQ(static_cast<uint32_t>(seeds[i]), w.random);
    }
    EXPECT_EQ(n(node, "arg_flags"), c.flags);
    EXPECT_EQ(f(node, "arg_dir_x"), expected.directionX);
    EXPECT_EQ(f(node, "arg_sharpnessVectorMode"), expected.amplitudeNormaliser);
    EXPECT_EQ(f(node, "arg_mul"), 3.0f);
    EXPECT_EQ(f(node, "arg_postOffset"), 0.25f);
    EXPECT_EQ(f(node, "arg_bell"), 1.0f);
    EXPECT_EQ(n(node, "arg_rndseed"), 7);
    EXPECT_EQ(f(node, "arg_sharpnessScalar"), 0.8f);
  }
}

TEST_F(OceanTex, TheFiveFrequenciesOfATwentyMetreWind) {
  ShadingNode& node = ocean();
  make.input(node, "usewind").intValue = 1;
  make.input(node, "wind").floats[0] = 20.0f;
  node.prepare(0.0f);
  const std::vector<float>& waves = make.input(node, "arg_spectrum_angSpeed_magnitude_k").listFloats;
  // Absolute values, to catch a shift in the formula itself that the comparison with WaveSpectrum
  // would miss. Each frequency is about 1.3 times the one before: 0.4297 × 1.3 ≈ 0.5586.
  const float omegas[] = {0.4297f, 0.5586f, 0.7262f, 0.9441f, 1.2273f};
  ASSERT_EQ(waves.size(), 15u);
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(waves[3 * i], omegas[i], 1e-4f) << i;
  EXPECT_NEAR(f(node, "arg_dir_x"), 1.0f, 1e-6f);
  EXPECT_EQ(f(node, "arg_dir_y"), 0.0f);
}

TEST_F(OceanTex, VelocityCoherenceAndLevelOfDetail) {
  // A coherence of 1 or more gives no dispersion, 0 a finite one, and a negative coherence an
  // infinite one.
  const std::pair<float, float> dispersions[] = {{1.0f, 0.0f}, {0.0f, 13.8155f}, {2.0f, 0.0f}, {-1.0f, INFINITY}};
  for (const auto& [coherence, dispersion] : dispersions) {
    ShadingNode& node = ocean();
    make.input(node, "velcoh").floats[0] = coherence;
    node.prepare(0.0f);
    // The difference of two infinities is NaN, which cannot be held against a tolerance, so this
    // case is asked for directly.
    if (std::isinf(dispersion)) {
      EXPECT_TRUE(std::isinf(f(node, "arg_velocityDispersion")));
    } else {
      EXPECT_NEAR(f(node, "arg_velocityDispersion"), dispersion, 1e-3f) << coherence;
    }
  }
  // The level of detail is the number of components; zero and below must leave both lists empty
  // instead of giving a negative size.
  for (int32_t lod : {0, -3}) {
    ShadingNode& node = ocean();
    make.input(node, "lod").intValue = lod;
    node.prepare(0.0f);
    EXPECT_EQ(n(node, "arg_spectrumCount"), 0);
    EXPECT_TRUE(make.input(node, "arg_spectrum_angSpeed_magnitude_k").listFloats.empty());
    EXPECT_EQ(make.input(node, "arg_spectrum_seed").count, 0);
  }
}

}  // namespace
