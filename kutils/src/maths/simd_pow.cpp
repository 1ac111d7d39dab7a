#include "kutils/maths/simd_pow.h"

#include <emmintrin.h>

namespace {

__m128 splat(float v) { return _mm_set1_ps(v); }

// Natural logarithm of x (x >= the smallest normal float): x = m * 2^e with
// m in [sqrt(0.5), sqrt(2)), then a degree-9 polynomial in m - 1.
__m128 logPs(__m128 x) {
  const __m128 one = splat(1.0f);
  __m128i e = _mm_srli_epi32(_mm_castps_si128(x), 23);
  // Keep the mantissa with the exponent of 0.5: m in [0.5, 1).
  x = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(~0x7f800000)));
  x = _mm_or_ps(x, splat(0.5f));
  e = _mm_sub_epi32(e, _mm_set1_epi32(0x7f));
  __m128 fe = _mm_add_ps(_mm_cvtepi32_ps(e), one);

  // Below sqrt(0.5) use 2m - 1 and one less in the exponent.
  const __m128 small = _mm_cmplt_ps(x, splat(0.707106781186547524f));
  const __m128 extra = _mm_and_ps(x, small);
  x = _mm_sub_ps(x, one);
  fe = _mm_sub_ps(fe, _mm_and_ps(one, small));
  x = _mm_add_ps(x, extra);

  const __m128 z = _mm_mul_ps(x, x);
  static constexpr float p[] = {7.0376836292e-2f,  -1.1514610310e-1f, 1.1676998740e-1f,
                                -1.2420140846e-1f, 1.4249322787e-1f,  -1.6668057665e-1f,
                                2.0000714765e-1f,  -2.4999993993e-1f, 3.3333331174e-1f};
  __m128 y = splat(p[0]);
  for (int i = 1; i < 9; ++i) y = _mm_add_ps(_mm_mul_ps(y, x), splat(p[i]));
  y = _mm_mul_ps(_mm_mul_ps(y, x), z);

  y = _mm_add_ps(y, _mm_mul_ps(fe, splat(-2.12194440e-4f)));
  y = _mm_sub_ps(y, _mm_mul_ps(z, splat(0.5f)));
  x = _mm_add_ps(x, y);
  return _mm_add_ps(x, _mm_mul_ps(fe, splat(0.693359375f)));
}

// e^x for x in [-88.37626, 88.37626]: x = n ln 2 + r, then a degree-5
// polynomial in r scaled by 2^n.
__m128 expPs(__m128 x) {
  const __m128 one = splat(1.0f);
  __m128 fx = _mm_add_ps(_mm_mul_ps(x, splat(1.44269504088896341f)), splat(0.5f));
  // Floor through truncation, corrected for negative values.
  const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(fx));
  fx = _mm_sub_ps(truncated, _mm_and_ps(_mm_cmpgt_ps(truncated, fx), one));

  x = _mm_sub_ps(x, _mm_mul_ps(fx, splat(0.693359375f)));
  x = _mm_sub_ps(x, _mm_mul_ps(fx, splat(-2.12194440e-4f)));
  const __m128 z = _mm_mul_ps(x, x);

  static constexpr float p[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                                4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};
  __m128 y = splat(p[0]);
  for (int i = 1; i < 6; ++i) y = _mm_add_ps(_mm_mul_ps(y, x), splat(p[i]));
  y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(y, z), x), one);

  const __m128i n = _mm_add_epi32(_mm_cvttps_epi32(fx), _mm_set1_epi32(0x7f));
  return _mm_mul_ps(y, _mm_castsi128_ps(_mm_slli_epi32(n, 23)));
}

}  // namespace

__m128 pow_ps(__m128 x, __m128 y) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 nonPositive = _mm_cmple_ps(x, zero);
  const __m128 isZero = _mm_cmpeq_ps(x, zero);
  const __m128 logX = _mm_andnot_ps(nonPositive, logPs(_mm_max_ps(x, splat(1.1754944e-38f))));
  const float limit = 88.37626f;
  const __m128 l = _mm_min_ps(_mm_max_ps(_mm_mul_ps(y, logX), splat(-limit)), splat(limit));
  return _mm_andnot_ps(isZero, expPs(l));
}
