#include "raytracing/edge_quotients.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "gpu/cpu_features.h"

#if defined(__SSE2__)
namespace {

struct Quotient {
  double edge, area;
};

// edgeQuotientsOfFour of each four cases against the division rounded to
// float; the last four once more where the count is not a multiple of four,
// so every case is checked.
__attribute__((target("avx2"))) void expectFoursBits(const std::vector<Quotient>& cases) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 <= cases.size(); i += 4) starts.push_back(i);
  if (cases.size() % 4 != 0 && cases.size() >= 4) starts.push_back(cases.size() - 4);
  for (const size_t i : starts) {
    std::array<float, 4> got;
    _mm_storeu_ps(got.data(), gpu::edgeQuotientsOfFour(
                                  _mm256_set_pd(cases[i + 3].edge, cases[i + 2].edge, cases[i + 1].edge, cases[i].edge),
                                  _mm256_set_pd(cases[i + 3].area, cases[i + 2].area, cases[i + 1].area, cases[i].area),
                                  _mm256_set_pd(1.0 / cases[i + 3].area, 1.0 / cases[i + 2].area,
                                                1.0 / cases[i + 1].area, 1.0 / cases[i].area)));
    for (size_t lane = 0; lane < 4; ++lane) {
      const Quotient& q = cases[i + lane];
      const float want = static_cast<float>(q.edge / q.area);
      EXPECT_EQ(std::bit_cast<uint32_t>(got[lane]), std::bit_cast<uint32_t>(want)) << q.edge << " / " << q.area;
    }
  }
}

// edgeQuotientsOfTwo of each case, paired with the next, against the
// division rounded to float; where the processor has AVX2, four at once too.
void expectDivisionsBits(const std::vector<Quotient>& cases) {
  for (size_t i = 0; i + 1 < cases.size(); i += 2) {
    const Quotient& a = cases[i];
    const Quotient& b = cases[i + 1];
    // The two lanes share one area in use; a pair of areas checks the lanes
    // apart too.
    std::array<float, 4> got;
    _mm_storeu_ps(got.data(), gpu::edgeQuotientsOfTwo(_mm_set_pd(b.edge, a.edge), _mm_set_pd(b.area, a.area),
                                                      _mm_set_pd(1.0 / b.area, 1.0 / a.area)));
    for (const auto& [lane, q] : {std::pair{0, a}, std::pair{1, b}}) {
      const float want = static_cast<float>(q.edge / q.area);
      EXPECT_EQ(std::bit_cast<uint32_t>(got[static_cast<size_t>(lane)]), std::bit_cast<uint32_t>(want))
          << q.edge << " / " << q.area;
    }
    EXPECT_EQ(got[2], 0.0f);
    EXPECT_EQ(got[3], 0.0f);
  }
  if (gpu::avx2Available()) expectFoursBits(cases);
}

TEST(EdgeQuotients, GiveTheDivisionsFloatsForPlainCases) {
  expectDivisionsBits({{0, 7},
                       {7, 7},
                       {-3, 7},
                       {1, 3},
                       {-65536, 3},
                       {1e15, 3e15 + 1},
                       {123456789012.0, 987654321.0},
                       {-1, 9007199254740991.0},
                       {5, 1}, {(1 << 24) + 1, 1 << 25}});  // the last one's a tie, to even
}

TEST(EdgeQuotients, GiveTheDivisionsFloatsBesideFloatRoundingBoundaries) {
  // Quotients a few parts in 2^55 off a point halfway between two floats,
  // m / 2^23 with m of 25 significant bits, odd: areas of about 2^50 and
  // the edge values next to m·area / 2^23. The product by the reciprocal
  // lands on the other side of the halfway point for about one in ten.
  std::vector<Quotient> cases;
  std::mt19937_64 random(11);
  for (int n = 0; n < 2000; ++n) {
    const int64_t m = static_cast<int64_t>((random() & ((1u << 24) - 1)) | (1u << 24)) | 1;
    const int64_t area = static_cast<int64_t>(random() % (uint64_t{1} << 50)) + (int64_t{1} << 50);
    const __int128 scaled = static_cast<__int128>(m) * area;
    const auto edge = static_cast<int64_t>((scaled + (__int128{1} << 22)) >> 23);
    for (const int64_t d : {-1, 0, 1}) {
      cases.push_back({static_cast<double>(edge + d) * (n % 2 ? -1 : 1), static_cast<double>(area)});
    }
  }
  expectDivisionsBits(cases);
}

TEST(EdgeQuotients, GiveTheDivisionsFloatsForEdgeValuesOfRuns) {
  // Edge functions as a run steps them, over triangles of many sizes.
  std::vector<Quotient> cases;
  std::mt19937_64 random(3);
  for (int n = 0; n < 2000; ++n) {
    const int64_t area = static_cast<int64_t>(random() % (int64_t{1} << (8 + n % 40))) + 1;
    const int64_t at = static_cast<int64_t>(random() % static_cast<uint64_t>(2 * area + 1)) - area / 4;
    const int64_t step = static_cast<int64_t>(random() % 65536) - 32768;
    for (int64_t i = 0; i < 16; ++i) cases.push_back({static_cast<double>(at + i * step), static_cast<double>(area)});
  }
  expectDivisionsBits(cases);
}

TEST(EdgeQuotients, OfARunGiveEachValuesDivisionsFloat) {
  // Runs stepping exactly in the vector, and runs whose values reach past
  // 2^52 at one end or both, each converted from its integer.
  struct Run {
    int64_t at, step;
    double area;
  } runs[] = {
      {0, 1, 64},
      {-1000, 37, 7919},
      {123456789, -98765, 3e9},
      {(int64_t{1} << 52) - 40, 3, 3e15},   // ends past 2^52
      {-(int64_t{1} << 53) + 5, 1, 9e15},   // starts past it
      {int64_t{1} << 60, -(int64_t{1} << 40), 1e18},
  };
  for (const Run& r : runs) {
    constexpr size_t kCount = 64;
    std::array<float, kCount> out{};
    gpu::edgeQuotientsOfRun(r.at, r.step, kCount, r.area, out.data());
    for (size_t i = 0; i < kCount; ++i) {
      const float want = static_cast<float>(static_cast<double>(r.at + static_cast<int64_t>(i) * r.step) / r.area);
      EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(want)) << r.at << " + " << i << " * " << r.step;
    }
  }
}

}  // namespace
#endif
