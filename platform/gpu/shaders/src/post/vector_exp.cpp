#include "gpu/post/vector_exp.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>

#include "avx2.h"
#include "avx512.h"
#include "vector_exp_avx2.h"
#include "vector_exp_avx512.h"

namespace gpu::shaders {
namespace {

GPU_SHADERS_AVX2 void exp8Into(const float* in, float* out) {
  _mm256_storeu_ps(out, vector_exp::exp8(_mm256_loadu_ps(in)));
}

GPU_AVX512_BEGIN
GPU_SHADERS_AVX512 void exp16Into(const float* in, float* out) {
  _mm512_storeu_ps(out, vector_exp::exp16(_mm512_loadu_ps(in)));
}
GPU_AVX512_END

std::uint32_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

// Bit patterns from `first` to `last` (inclusive), `stride` apart.
struct Sweep {
  std::uint32_t first, last, stride;
};

// Against std::exp bit for bit, in about a millisecond: every 65521st bit
// pattern (both signs, subnormals, infinities, NaNs); some 25,000 floats
// of each sign evenly spaced in bit pattern from magnitude 2^-7 to past the
// slow lanes' bound and the underflow bound, the arguments whose bits the
// table and the cubic decide; and every float within 64 of those bounds
// and of -88. `lanes` arguments at a time through
// `exp` (at most 16).
bool matchesStdExp(size_t lanes, void (*exp)(const float*, float*)) {
  constexpr std::uint32_t kNear = 64;
  const std::uint32_t low = bitsOf(0x1p-7f), high = bitsOf(104.5f);
  const std::uint32_t spread = (high - low) / 25000;
  const Sweep sweeps[] = {
      {0, 0xFFFFFFFFu, 65521},
      {low, high, spread},
      {low | 0x80000000u, high | 0x80000000u, spread},
      {bitsOf(88.0f) - kNear, bitsOf(88.0f) + kNear, 1},
      {bitsOf(-88.0f) - kNear, bitsOf(-88.0f) + kNear, 1},
      {bitsOf(vector_exp::kUnderflowBelow) - kNear, bitsOf(vector_exp::kUnderflowBelow) + kNear, 1},
  };
  float in[16], out[16];
  size_t filled = 0;
  bool same = true;
  const auto flush = [&] {
    exp(in, out);
    for (size_t i = 0; i < filled; ++i) same = same && bitsOf(out[i]) == bitsOf(std::exp(in[i]));
    filled = 0;
  };
  for (const Sweep& s : sweeps) {
    for (std::uint64_t bits = s.first; bits <= s.last && same; bits += s.stride) {
      in[filled++] = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
      if (filled == lanes) flush();
    }
  }
  if (filled) {
    for (size_t i = filled; i < lanes; ++i) in[i] = 0.0f;
    flush();
  }
  return same;
}

// Whether `lanes` at a time through `exp` give std::exp's bits. Only a
// fault in the vector steps makes them differ: say so, since filters then
// keep to std::exp (or the narrower vector path) without any other sign.
bool checked(size_t lanes, void (*exp)(const float*, float*)) {
  if (matchesStdExp(lanes, exp)) return true;
  std::cerr << lanes << " vector exponentials at once differ from std::exp; filters do without them\n";
  return false;
}

}  // namespace

bool vectorExpAvailable() {
  static const bool available = avx2Available() && checked(8, exp8Into);
  return available;
}

bool vectorExp16Available() {
  static const bool available = avx512Available() && checked(16, exp16Into);
  return available;
}

void vectorExp8(const float* in, float* out) { exp8Into(in, out); }

void vectorExp16(const float* in, float* out) { exp16Into(in, out); }

}  // namespace gpu::shaders
