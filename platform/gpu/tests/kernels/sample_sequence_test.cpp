// The path tracer's sample sequence: each pair of dimensions of a pixel is
// stratified over its first samples in every grid of as many cells, in
// either dimension alone too, and different pairs and pixels differ.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gpu/path/sample_sequence.h"

namespace sample_sequence_test {
namespace {

namespace s = gpu::shaders;

struct SequencePair {
  UINT seed, pixel, dimension;
};

TEST(SampleSequence, EachPairOfDimensionsFillsEveryGridOfAsManyCellsOverTheFirst256Samples) {
  constexpr UINT kSamples = 256, kBits = 8;
  // The camera's pixel point, a bounce's pairs, the lens, far pixels and
  // another seed.
  const std::vector<SequencePair> pairs = {{0, 0, 0},      {0, 7, 2},       {0, 1234, 12},
                                           {0, 99, 0x10000}, {0, 921599, 36}, {5, 42, 4}};
  for (const SequencePair& p : pairs) {
    SCOPED_TRACE(testing::Message() << "seed " << p.seed << ", pixel " << p.pixel << ", dimensions " << p.dimension
                                    << " and " << p.dimension + 1);
    std::vector<float> u, v;
    for (UINT k = 0; k < kSamples; ++k) {
      u.push_back(s::sequenceUnit(p.seed, p.pixel, k, p.dimension));
      v.push_back(s::sequenceUnit(p.seed, p.pixel, k, p.dimension + 1));
      ASSERT_GE(u.back(), 0.0f);
      ASSERT_LT(u.back(), 1.0f);
      ASSERT_GE(v.back(), 0.0f);
      ASSERT_LT(v.back(), 1.0f);
    }
    // Columns 2^a wide by rows 2^(8 - a): from 256 columns (the first
    // dimension alone) to 256 rows (the second alone).
    for (UINT a = 0; a <= kBits; ++a) {
      const UINT columns = 1u << a, rows = kSamples / columns;
      std::vector<int> cells(kSamples, 0);
      for (UINT k = 0; k < kSamples; ++k) {
        const auto column = static_cast<UINT>(u[k] * static_cast<float>(columns));
        const auto row = static_cast<UINT>(v[k] * static_cast<float>(rows));
        ++cells[row * columns + column];
      }
      int empty = 0;
      for (const int c : cells) empty += c == 0 ? 1 : 0;
      EXPECT_EQ(empty, 0) << columns << " x " << rows << " cells";
    }
  }
}

TEST(SampleSequence, EveryPowerOfTwoOfTheFirstSamplesIsStratified) {
  // The samples a still has after 1, 2, 4, ... of them: the first 2^m
  // points of the first dimension fall one into each of 2^m intervals.
  for (UINT m = 1; m <= 10; ++m) {
    const UINT n = 1u << m;
    std::vector<int> cells(n, 0);
    for (UINT k = 0; k < n; ++k) ++cells[static_cast<UINT>(s::sequenceUnit(0, 31, k, 6) * static_cast<float>(n))];
    for (UINT c = 0; c < n; ++c) ASSERT_EQ(cells[c], 1) << n << " samples, interval " << c;
  }
}

TEST(SampleSequence, PairsAndPixelsAreDecorrelated) {
  // The sample correlation between two pairs of one pixel, and between one
  // pair of two neighbouring pixels, over many samples: near nought, as for
  // independent numbers (whose spread is 1 / sqrt(4096)).
  constexpr UINT kSamples = 4096;
  const auto correlation = [&](SequencePair a, SequencePair b) {
    double sa = 0, sb = 0, sab = 0, saa = 0, sbb = 0;
    for (UINT k = 0; k < kSamples; ++k) {
      const double x = s::sequenceUnit(a.seed, a.pixel, k, a.dimension);
      const double y = s::sequenceUnit(b.seed, b.pixel, k, b.dimension);
      sa += x, sb += y, sab += x * y, saa += x * x, sbb += y * y;
    }
    const double n = kSamples;
    return (sab / n - sa / n * (sb / n)) / std::sqrt((saa / n - sa * sa / (n * n)) * (sbb / n - sb * sb / (n * n)));
  };
  EXPECT_LT(std::fabs(correlation({0, 10, 2}, {0, 10, 4})), 0.06);
  EXPECT_LT(std::fabs(correlation({0, 10, 2}, {0, 11, 2})), 0.06);
  EXPECT_LT(std::fabs(correlation({0, 10, 2}, {1, 10, 2})), 0.06);
}

}  // namespace
}  // namespace sample_sequence_test
