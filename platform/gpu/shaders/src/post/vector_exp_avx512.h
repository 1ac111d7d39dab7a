#pragma once
// Sixteen exponentials at once for AVX-512 kernels: the steps of
// vector_exp_avx2.h's exp8, eight doubles a register, the 32-entry table
// read by two-register permutes, so every lane is again std::exp's result.
#include <immintrin.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "avx512.h"
#include "vector_exp_avx2.h"

namespace gpu::shaders::vector_exp {

GPU_AVX512_BEGIN

// Table entry k mod 32 of each lane's k: entries 0-15 and 16-31 each from
// one two-register permute (which reads the index's low four bits), bit 4
// choosing between them.
GPU_SHADERS_AVX512 inline __m512i entriesAt(__m512i k) {
  const auto* table = reinterpret_cast<const __m512i*>(kExp2Table.data());
  const __m512i low = _mm512_permutex2var_epi64(_mm512_loadu_si512(table), k, _mm512_loadu_si512(table + 1));
  const __m512i high = _mm512_permutex2var_epi64(_mm512_loadu_si512(table + 2), k, _mm512_loadu_si512(table + 3));
  return _mm512_mask_blend_epi64(_mm512_test_epi64_mask(k, _mm512_set1_epi64(16)), low, high);
}

// expOfDoubles' steps on eight doubles.
GPU_SHADERS_AVX512 inline __m256 expOfEightDoubles(__m512d x) {
  const __m512d invLn2 = _mm512_set1_pd(std::bit_cast<double>(kInvLn2Times32));
  const __m512d shift = _mm512_set1_pd(0x1.8p52);
  const __m512d shifted = _mm512_fmadd_pd(invLn2, x, shift);
  const __m512i k = _mm512_castpd_si512(shifted);
  const __m512d r = _mm512_fmsub_pd(invLn2, x, _mm512_sub_pd(shifted, shift));
  const __m512d scale = _mm512_castsi512_pd(_mm512_add_epi64(entriesAt(k), _mm512_slli_epi64(k, 47)));
  const __m512d z = _mm512_fmadd_pd(_mm512_set1_pd(std::bit_cast<double>(kCubic[0])), r,
                                    _mm512_set1_pd(std::bit_cast<double>(kCubic[1])));
  const __m512d r2 = _mm512_mul_pd(r, r);
  __m512d y = _mm512_fmadd_pd(_mm512_set1_pd(std::bit_cast<double>(kCubic[2])), r, _mm512_set1_pd(1.0));
  y = _mm512_fmadd_pd(z, r2, y);
  return _mm512_cvtpd_ps(_mm512_mul_pd(y, scale));
}

GPU_SHADERS_AVX512 inline __m512 exp16(__m512 x) {
  const __m256 low = expOfEightDoubles(_mm512_cvtps_pd(_mm512_castps512_ps256(x)));
  const __m256 high = expOfEightDoubles(_mm512_cvtps_pd(_mm512_extractf32x8_ps(x, 1)));
  const __m512 result =
      _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(x, _mm512_set1_ps(kUnderflowBelow), _CMP_NLT_UQ),
                          _mm512_insertf32x8(_mm512_castps256_ps512(low), high, 1));
  const __mmask16 slow = _mm512_cmp_ps_mask(x, _mm512_set1_ps(88.0f), _CMP_NLT_UQ);
  if (slow == 0) return result;
  alignas(64) std::array<float, 16> in, out;
  _mm512_store_ps(in.data(), x);
  _mm512_store_ps(out.data(), result);
  redoSlowLanes(in.data(), out.data(), slow);
  return _mm512_load_ps(out.data());
}

GPU_AVX512_END

}  // namespace gpu::shaders::vector_exp
