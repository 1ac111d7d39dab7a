#pragma once
// Conversions between floats and 16-bit floats as kernels make them, scalar
// and four or eight halves at a time.

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/d3d12.h"

namespace gpu {

// 16-bit floats as kernels pack them (HLSL's f32tof16 and f16tof32): the
// nearest half with ties rounded up, too large values becoming infinities.
// Always inline: every pixel written to a half-float target packs several,
// and filters read several halves per tap.
[[gnu::always_inline]] inline UINT16 toHalf(float f) {
  const UINT32 bits = std::bit_cast<UINT32>(f);
  const UINT32 sign = (bits >> 16) & 0x8000;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  UINT32 mantissa = bits & 0x7FFFFF;
  if (((bits >> 23) & 0xFF) == 0xFF) return static_cast<UINT16>(sign | 0x7C00 | (mantissa ? 0x200 : 0));
  if (exponent >= 31) return static_cast<UINT16>(sign | 0x7C00);
  if (exponent <= 0) {
    if (exponent < -10) return static_cast<UINT16>(sign);
    mantissa |= 0x800000;
    const int shift = 14 - exponent;
    UINT32 half = mantissa >> shift;
    if ((mantissa >> (shift - 1)) & 1) ++half;  // round half up
    return static_cast<UINT16>(sign | half);
  }
  UINT32 half = sign | (static_cast<UINT32>(exponent) << 10) | (mantissa >> 13);
  if (mantissa & 0x1000) ++half;  // round half up; a carry correctly bumps the exponent
  return static_cast<UINT16>(half);
}

[[gnu::always_inline]] inline float fromHalf(UINT16 h) {
  const UINT32 sign = (h & 0x8000u) << 16;
  const UINT32 exponent = (h >> 10) & 0x1F;
  const UINT32 mantissa = h & 0x3FF;
  if (exponent == 0) {
    // Exact: the mantissa has 10 bits; a product, not ldexp, keeps zeros
    // cheap. No operand is a float subnormal, whose arithmetic a thread
    // flushing denormals would change.
    const float v = static_cast<float>(mantissa) * 0x1p-24f;
    return sign ? -v : v;
  }
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

#if defined(__SSE2__)
// fromHalf of four halves, one in the low 16 bits of each 32-bit lane,
// lane by lane: its cases (zero or subnormal as the mantissa times 2^-24,
// infinity or NaN, normal) selected by the exponent. Texels of four halves
// are read this way, in a fraction of the scalar steps; wider decodes run
// it on each four of their halves.
[[gnu::always_inline]] inline __m128 fourHalvesToFloats(__m128i h) {
  const __m128i exponentMask = _mm_set1_epi32(0x1F);
  const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
  const __m128i exponent = _mm_and_si128(_mm_srli_epi32(h, 10), exponentMask);
  const __m128i mantissa = _mm_and_si128(h, _mm_set1_epi32(0x3FF));
  const __m128i shifted = _mm_slli_epi32(mantissa, 13);
  const __m128i normal = _mm_or_si128(_mm_slli_epi32(_mm_add_epi32(exponent, _mm_set1_epi32(112)), 23), shifted);
  const __m128i special = _mm_or_si128(_mm_set1_epi32(0x7F800000), shifted);
  const __m128i small = _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(mantissa), _mm_set1_ps(0x1p-24f)));
  const __m128i isSpecial = _mm_cmpeq_epi32(exponent, exponentMask);
  const __m128i isSmall = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
  __m128i bits = _mm_or_si128(_mm_and_si128(isSpecial, special), _mm_andnot_si128(isSpecial, normal));
  bits = _mm_or_si128(_mm_and_si128(isSmall, small), _mm_andnot_si128(isSmall, bits));
  return _mm_castsi128_ps(_mm_or_si128(bits, sign));
}

// The lanes of eight halves that hold a NaN (a magnitude above infinity's
// 0x7C00). The processor's half conversion is exact for every other half
// but quietens a NaN's payload, which fromHalf keeps: where no lane is
// set, its conversion may serve.
[[gnu::always_inline]] inline __m128i nanHalves(__m128i halves) {
  return _mm_cmpgt_epi16(_mm_and_si128(halves, _mm_set1_epi16(0x7FFF)), _mm_set1_epi16(0x7C00));
}
#endif

// fromHalf of the four halves from `in` on (any alignment) into out[0..4).
[[gnu::always_inline]] inline void fourHalvesInto(const void* in, float* out) {
#if defined(__SSE2__)
  const __m128i halves = _mm_loadl_epi64(static_cast<const __m128i*>(in));
  _mm_storeu_ps(out, fourHalvesToFloats(_mm_unpacklo_epi16(halves, _mm_setzero_si128())));
#else
  std::array<UINT16, 4> halves;
  std::memcpy(halves.data(), in, sizeof halves);
  for (std::size_t i = 0; i < halves.size(); ++i) out[i] = fromHalf(halves[i]);
#endif
}

}  // namespace gpu
