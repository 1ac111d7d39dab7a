#pragma once
// A triangle's vertex weights along a run of pixels are its edge functions
// divided by its doubled area, each rounded to float as
// static_cast<float>(edge / area) rounds it. A run takes thousands of them
// with one divisor, so they are multiplied by the divisor's reciprocal
// instead, and divided only where that could round differently.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gpu {

#if defined(__SSE2__)
// The float quotients of two edge values by `area` (both lanes of `areas`,
// positive), `reciprocals` holding 1 / area in both lanes, in the low two
// lanes; the upper two are zero.
//
// The product e × (1 / area) lies within three double roundings of e / area
// (under 2^-51 of it, relative), so the double quotient lies inside the
// product scaled by 1 ∓ 2^-49, rounded or not. Where both ends round to the
// same float, so does the double quotient (rounding keeps the order); else
// the quotient lies next to a rounding boundary of the floats (about one
// pair in 2^25) and the division is done.
[[gnu::always_inline]] inline __m128 edgeQuotientsOfTwo(__m128d edges, __m128d areas, __m128d reciprocals) {
  const __m128d near = _mm_mul_pd(edges, reciprocals);
  const __m128i below = _mm_castps_si128(_mm_cvtpd_ps(_mm_mul_pd(near, _mm_set1_pd(1.0 - 0x1p-49))));
  const __m128i above = _mm_castps_si128(_mm_cvtpd_ps(_mm_mul_pd(near, _mm_set1_pd(1.0 + 0x1p-49))));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(below, above)) == 0xFFFF) return _mm_castsi128_ps(below);
  return _mm_cvtpd_ps(_mm_div_pd(edges, areas));
}
#endif

}  // namespace gpu
