#pragma once
// A triangle's vertex weights along a run of pixels are its edge functions
// divided by its doubled area, each rounded to float as
// static_cast<float>(edge / area) rounds it. A run takes thousands of them
// with one divisor, so they are multiplied by the divisor's reciprocal
// instead, and divided only where that could round differently.
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdlib>

#include "gpu/cpu_features.h"
#include "gpu/d3d12.h"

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

// edgeQuotientsOfTwo's steps for four edge values at once, lane by lane.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m128 edgeQuotientsOfFour(__m256d edges, __m256d areas,
                                                                                       __m256d reciprocals) {
  const __m256d near = _mm256_mul_pd(edges, reciprocals);
  const __m128i below = _mm_castps_si128(_mm256_cvtpd_ps(_mm256_mul_pd(near, _mm256_set1_pd(1.0 - 0x1p-49))));
  const __m128i above = _mm_castps_si128(_mm256_cvtpd_ps(_mm256_mul_pd(near, _mm256_set1_pd(1.0 + 0x1p-49))));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(below, above)) == 0xFFFF) return _mm_castsi128_ps(below);
  return _mm256_cvtpd_ps(_mm256_div_pd(edges, areas));
}

// edgeQuotientsOfRun's exactly stepping values, four at a time, for a
// count that is a multiple of four.
__attribute__((target("avx2"))) inline void edgeQuotientsOfFours(INT64 at, INT64 step, size_t count, double area,
                                                                 float* out) {
  const __m256d areas = _mm256_set1_pd(area), reciprocals = _mm256_set1_pd(1.0 / area);
  const auto d = [](INT64 v) { return static_cast<double>(v); };
  __m256d values = _mm256_set_pd(d(at + 3 * step), d(at + 2 * step), d(at + step), d(at));
  const __m256d fourSteps = _mm256_set1_pd(4.0 * static_cast<double>(step));
  for (size_t i = 0; i < count; i += 4, values = _mm256_add_pd(values, fourSteps)) {
    _mm_storeu_ps(out + i, edgeQuotientsOfFour(values, areas, reciprocals));
  }
}

// The float quotients by `area` (positive) of the edge values at + i × step
// for i from 0 to count - 1 (even) into out[0..count), each as
// static_cast<float>(static_cast<double>(at + i * step) / area) rounds it.
inline void edgeQuotientsOfRun(INT64 at, INT64 step, size_t count, double area, float* out) {
  const __m128d areas = _mm_set1_pd(area), reciprocals = _mm_set1_pd(1.0 / area);
  // Values below 2^52 in magnitude at both ends of the run (so between them
  // too) are whole doubles that add exactly: they step two (or four) at a
  // time in the vector. Larger ones are each converted from their integer.
  constexpr INT64 kExact = INT64{1} << 52;
  const INT64 last = at + static_cast<INT64>(count - 1) * step;
  if (std::abs(at) < kExact && std::abs(last) < kExact) {
    if (count % 4 == 0 && avx2Available()) return edgeQuotientsOfFours(at, step, count, area, out);
    __m128d values = _mm_set_pd(static_cast<double>(at + step), static_cast<double>(at));
    const __m128d twoSteps = _mm_set1_pd(2.0 * static_cast<double>(step));
    for (size_t i = 0; i < count; i += 2, values = _mm_add_pd(values, twoSteps)) {
      _mm_storel_pi(reinterpret_cast<__m64*>(out + i), edgeQuotientsOfTwo(values, areas, reciprocals));
    }
    return;
  }
  for (size_t i = 0; i < count; i += 2) {
    const auto k = static_cast<INT64>(i);
    const __m128d values = _mm_set_pd(static_cast<double>(at + (k + 1) * step), static_cast<double>(at + k * step));
    _mm_storel_pi(reinterpret_cast<__m64*>(out + i), edgeQuotientsOfTwo(values, areas, reciprocals));
  }
}
#endif

}  // namespace gpu
