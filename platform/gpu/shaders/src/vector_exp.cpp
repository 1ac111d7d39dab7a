#include "gpu/vector_exp.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "vector_exp_avx2.h"

namespace gpu::shaders {
namespace {

GPU_SHADERS_AVX2 void exp8Into(const float* in, float* out) {
  _mm256_storeu_ps(out, vector_exp::exp8(_mm256_loadu_ps(in)));
}

// Every 65521st float from -0 down to -infinity and from +0 up to
// +infinity, the NaNs among them, against std::exp bit for bit.
bool matchesStdExp() {
  constexpr std::uint32_t kStride = 65521;
  float in[8], out[8];
  size_t filled = 0;
  bool same = true;
  const auto flush = [&] {
    exp8Into(in, out);
    for (size_t i = 0; i < filled; ++i) {
      same = same && std::bit_cast<std::uint32_t>(out[i]) == std::bit_cast<std::uint32_t>(std::exp(in[i]));
    }
    filled = 0;
  };
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu && same; bits += kStride) {
    in[filled++] = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (filled == 8) flush();
  }
  if (filled) {
    for (size_t i = filled; i < 8; ++i) in[i] = 0.0f;
    flush();
  }
  return same;
}

}  // namespace

bool vectorExpAvailable() {
  static const bool available = [] {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return false;
    if (matchesStdExp()) return true;
    // Only a fault in the vector steps gets here: say so, since filters then
    // keep to std::exp without any other sign.
    std::cerr << "vector exponential differs from std::exp; filters use std::exp\n";
    return false;
  }();
  return available;
}

void vectorExp8(const float* in, float* out) { exp8Into(in, out); }

}  // namespace gpu::shaders
