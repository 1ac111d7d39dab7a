// The vector exponential against std::exp, bit for bit.
#include "gpu/post/vector_exp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "avx512.h"
#include "gpu/cpu_features.h"

namespace {

// A vector path: how many arguments it takes at once and its entry.
struct VectorPath {
  size_t lanes;
  void (*exp)(const float*, float*);
};

// The arguments whose exponentials from the vector path and from std::exp
// differ in any bit.
std::vector<float> mismatches(const VectorPath& path, const std::vector<float>& arguments) {
  std::vector<float> wrong;
  for (size_t i = 0; i < arguments.size(); i += path.lanes) {
    float in[16] = {}, out[16];
    for (size_t k = 0; k < path.lanes && i + k < arguments.size(); ++k) in[k] = arguments[i + k];
    path.exp(in, out);
    for (size_t k = 0; k < path.lanes && i + k < arguments.size(); ++k) {
      if (std::bit_cast<uint32_t>(out[k]) != std::bit_cast<uint32_t>(std::exp(in[k]))) wrong.push_back(in[k]);
    }
  }
  return wrong;
}

std::vector<float> floatsBetween(float from, float to) {
  std::vector<float> out;
  for (float f = from; f <= to; f = std::nextafter(f, to + 1.0f)) out.push_back(f);
  return out;
}

void expectStdExpsBits(const VectorPath& path) {
  // Every 509th bit pattern: both signs, subnormals, infinities and NaNs.
  std::vector<float> spread;
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 509) spread.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
  EXPECT_EQ(mismatches(path, spread), std::vector<float>{});
  // Every float from past the underflow to +0 through the subnormal results
  // (which the vector steps give themselves) into the normal range; where
  // the steps give way to the slow lanes; and just below -1.
  for (const auto& [from, to] : {std::pair{-104.5f, -87.5f}, {87.5f, 89.0f}, {-1.0f, -0.99f}}) {
    EXPECT_EQ(mismatches(path, floatsBetween(from, to)), std::vector<float>{}) << from << " to " << to;
  }
  // Lanes mixing fast and slow arguments keep each other's results, the
  // slow ones in both halves of sixteen.
  EXPECT_EQ(mismatches(path, {-1.0f, -200.0f, 0.5f, -103.5f, NAN, -INFINITY, 90.0f, -0.0f, 3.0f, 1.0f, 2.0f, -3.0f,
                              -88.5f, 4.0f, INFINITY, -0.5f, 89.0f}),
            std::vector<float>{});
}

// The start-up checks pass wherever the processor can run the vector steps:
// a fault in them fails here rather than quietly turning them off.
TEST(VectorExp, GivesStdExpsBitsAcrossTheFloats) {
  if (!gpu::avx2Available()) GTEST_SKIP() << "no AVX2 and FMA here";
  EXPECT_TRUE(gpu::shaders::vectorExpAvailable());
  expectStdExpsBits({8, gpu::shaders::vectorExp8});
}

TEST(VectorExp, SixteenAtOnceGiveStdExpsBitsAcrossTheFloats) {
  if (!gpu::avx512Available()) GTEST_SKIP() << "no AVX-512 here";
  EXPECT_TRUE(gpu::shaders::vectorExp16Available());
  expectStdExpsBits({16, gpu::shaders::vectorExp16});
}

}  // namespace
