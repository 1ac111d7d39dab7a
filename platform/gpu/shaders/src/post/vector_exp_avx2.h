#pragma once
// The vector exponential's body, for kernels compiled into AVX2 functions.
// It is the table-driven single-precision exponential the C library runs on
// processors with FMA: x / ln 2 = k / 32 + r in double precision, 2^(k/32)
// from a 32-entry table (looked up by lane permutes) with k / 32's integer part added to its exponent,
// e^r by a cubic, one rounding to float; the same fused steps in the same
// order, so every lane is the scalar call's result. Arguments below
// log(2^-150) give +0, as there; from there to -88 the C library takes the
// same steps (its results subnormal); arguments of 88 or more and NaNs go
// lane by lane through std::exp.
//
// The method, its order of steps and its constants are those of the
// single-precision exponential in Arm's optimized-routines (MIT, or
// Apache-2.0 WITH LLVM-exception), which the C library carries: giving its
// bits needs its very constants. The table is 2^(i/32) rounded to double,
// recomputable as such; the cubic's coefficients are that routine's for r
// in units of ln 2 / 32.
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdint>

#include "avx2.h"

namespace gpu::shaders::vector_exp {

// 2^(i/32) as doubles, each less i << 47: adding k << 47 for any k with
// k mod 32 = i puts k / 32's integer part into the exponent.
inline constexpr std::array<std::uint64_t, 32> kExp2Table = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540};

inline constexpr std::uint64_t kInvLn2Times32 = 0x40471547652b82fe;
inline constexpr std::array<std::uint64_t, 3> kCubic = {0x3ebc6af84b912394, 0x3f2ebfce50fac4f3,
                                                        0x3f962e42ff0c52d6};
inline constexpr float kUnderflowBelow = -0x1.9fe368p6f;  // log(2^-150)

// The table's low and high words, entry i's at [i]: eight entries a
// register for the lane permutes, which cost less than gathering them.
template <int shift>
inline constexpr auto kExp2Words = [] {
  std::array<std::uint32_t, 32> words{};
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint32_t>(kExp2Table[i] >> shift);
  return words;
}();

// Words idx[j] of eight from `words` on, in lane j (idx[j] mod 8 counts).
GPU_SHADERS_AVX2 inline __m256 eightWordsAt(const std::uint32_t* words, __m256i idx) {
  return _mm256_castsi256_ps(
      _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)), idx));
}

// Word idx[j] (each in [0, 32)) of `words` in lane j: a permute of each
// register of eight, chosen by the index's bits 3 and 4.
GPU_SHADERS_AVX2 inline __m256 wordsAt(const std::array<std::uint32_t, 32>& words, __m256i idx) {
  const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(idx, 28));
  const __m256 bit4 = _mm256_castsi256_ps(_mm256_slli_epi32(idx, 27));
  const std::uint32_t* w = words.data();
  return _mm256_blendv_ps(_mm256_blendv_ps(eightWordsAt(w, idx), eightWordsAt(w + 8, idx), bit3),
                          _mm256_blendv_ps(eightWordsAt(w + 16, idx), eightWordsAt(w + 24, idx), bit3), bit4);
}

// e^x of four doubles from x / ln 2 = k / 32 + r, `shifted` holding k in
// its low bits and `entry` its table entry.
GPU_SHADERS_AVX2 inline __m256d expOfDoubles(__m256d x, __m256d shifted, __m256i entry) {
  const __m256d invLn2 = _mm256_set1_pd(std::bit_cast<double>(kInvLn2Times32));
  const __m256d shift = _mm256_set1_pd(0x1.8p52);
  const __m256i k = _mm256_castpd_si256(shifted);
  const __m256d r = _mm256_fmsub_pd(invLn2, x, _mm256_sub_pd(shifted, shift));
  const __m256d scale = _mm256_castsi256_pd(_mm256_add_epi64(entry, _mm256_slli_epi64(k, 47)));
  const __m256d z = _mm256_fmadd_pd(_mm256_set1_pd(std::bit_cast<double>(kCubic[0])), r,
                                    _mm256_set1_pd(std::bit_cast<double>(kCubic[1])));
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d y = _mm256_fmadd_pd(_mm256_set1_pd(std::bit_cast<double>(kCubic[2])), r, _mm256_set1_pd(1.0));
  y = _mm256_fmadd_pd(z, r2, y);
  return _mm256_mul_pd(y, scale);
}

// The lanes of `lanes` (bit i for lane i) of in[] again, through std::exp
// into out[].
inline void redoSlowLanes(const float* in, float* out, unsigned lanes) {
  for (size_t i = 0; lanes != 0; ++i, lanes >>= 1) {
    if (lanes & 1) out[i] = std::exp(in[i]);
  }
}

GPU_SHADERS_AVX2 inline __m256 exp8(__m256 x) {
  const __m256d invLn2 = _mm256_set1_pd(std::bit_cast<double>(kInvLn2Times32));
  const __m256d shift = _mm256_set1_pd(0x1.8p52);
  const __m256d xLow = _mm256_cvtps_pd(_mm256_castps256_ps128(x)), xHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
  const __m256d shiftedLow = _mm256_fmadd_pd(invLn2, xLow, shift), shiftedHigh = _mm256_fmadd_pd(invLn2, xHigh, shift);
  // The eight k's low words, lanes 0, 1, 4, 5, 2, 3, 6, 7 in that order:
  // interleaving the words looked up puts lanes 0-3 in the low entries and
  // 4-7 in the high ones.
  const __m256i idx = _mm256_and_si256(
      _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castpd_ps(shiftedLow), _mm256_castpd_ps(shiftedHigh), 0x88)),
      _mm256_set1_epi32(31));
  const __m256i lowWords = _mm256_castps_si256(wordsAt(kExp2Words<0>, idx));
  const __m256i highWords = _mm256_castps_si256(wordsAt(kExp2Words<32>, idx));
  const __m128 low =
      _mm256_cvtpd_ps(expOfDoubles(xLow, shiftedLow, _mm256_unpacklo_epi32(lowWords, highWords)));
  const __m128 high =
      _mm256_cvtpd_ps(expOfDoubles(xHigh, shiftedHigh, _mm256_unpackhi_epi32(lowWords, highWords)));
  const __m256 result =
      _mm256_andnot_ps(_mm256_cmp_ps(x, _mm256_set1_ps(kUnderflowBelow), _CMP_LT_OQ), _mm256_set_m128(high, low));
  const auto slow = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(x, _mm256_set1_ps(88.0f), _CMP_NLT_UQ)));
  if (slow == 0) return result;
  alignas(32) std::array<float, 8> in, out;
  _mm256_store_ps(in.data(), x);
  _mm256_store_ps(out.data(), result);
  redoSlowLanes(in.data(), out.data(), slow);
  return _mm256_load_ps(out.data());
}

}  // namespace gpu::shaders::vector_exp
