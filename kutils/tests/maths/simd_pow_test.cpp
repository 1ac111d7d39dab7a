#include "kutils/maths/simd_pow.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

struct Lanes {
  float v[4];
};

Lanes powLanes(const Lanes& x, float y) {
  Lanes out;
  _mm_storeu_ps(out.v, pow_ps(_mm_loadu_ps(x.v), _mm_set1_ps(y)));
  return out;
}

// Keeps denormals as they are for one test: a job run without a pool leaves
// the calling thread in the workers' flush-to-zero mode, which would turn the
// denormal lane into zero before pow_ps sees it.
class DenormalsKept {
 public:
  DenormalsKept() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ & ~0x8040u); }
  ~DenormalsKept() { _mm_setcsr(saved_); }
  DenormalsKept(const DenormalsKept&) = delete;
  DenormalsKept& operator=(const DenormalsKept&) = delete;

 private:
  unsigned saved_;
};

TEST(PowPs, SpecialLanes) {
  const DenormalsKept mode;
  // Zero gives 0, a negative base 1, a denormal counts as the smallest
  // normal float.
  const Lanes r = powLanes({{0.0f, -1.0f, 4.0f, 1e-40f}}, 0.5f);
  EXPECT_EQ(r.v[0], 0.0f);
  EXPECT_EQ(r.v[1], 1.0f);
  EXPECT_NEAR(r.v[2], 2.0f, 2e-6f);
  // exp of -43.7 carries the float rounding of its argument: about 44 ulps.
  EXPECT_NEAR(r.v[3], std::sqrt(FLT_MIN), std::sqrt(FLT_MIN) * 4e-6f);
}

TEST(PowPs, LanesTakeTheirOwnExponent) {
  const float x[4] = {2.0f, 9.0f, 0.5f, 10.0f};
  const float y[4] = {3.0f, 0.5f, -1.0f, 2.2f};
  float out[4];
  _mm_storeu_ps(out, pow_ps(_mm_loadu_ps(x), _mm_loadu_ps(y)));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], std::pow(x[i], y[i]), std::pow(x[i], y[i]) * 2e-6f);
}

TEST(PowPs, MatchesPowAcrossGammaRange) {
  const float gammas[] = {1 / 2.4f, 1 / 2.2f, 1.8f, 2.2f, 2.4f};
  for (const float g : gammas) {
    for (float x = 1e-6f; x < 64.0f; x *= 1.37f) {
      const Lanes r = powLanes({{x, x * 1.1f, x * 1.2f, x * 1.3f}}, g);
      for (int i = 0; i < 4; ++i) {
        const float base = x * (1.0f + 0.1f * static_cast<float>(i));
        const float expected = std::pow(base, g);
        EXPECT_NEAR(r.v[i], expected, expected * 3e-6f) << base << "^" << g;
      }
    }
  }
}

TEST(PowPs, ExponentIsClamped) {
  const Lanes big = powLanes({{10.0f, 10.0f, 10.0f, 10.0f}}, 100.0f);
  EXPECT_TRUE(std::isfinite(big.v[0]));
  EXPECT_NEAR(big.v[0], std::exp(88.37626f), std::exp(88.37626f) * 1e-5f);
  const Lanes tiny = powLanes({{10.0f, 10.0f, 10.0f, 10.0f}}, -100.0f);
  EXPECT_GE(tiny.v[0], 0.0f);
  EXPECT_LT(tiny.v[0], 1e-37f);
}

}  // namespace
