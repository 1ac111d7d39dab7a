#include "gpu/vector_half.h"

#include <immintrin.h>

#include <cstring>

#include "avx2.h"
#include "gpu/kernels.h"

namespace gpu::shaders {
namespace {

// The half at `in` + 2i.
UINT16 halfAt(const BYTE* in, std::size_t i) {
  UINT16 h;
  std::memcpy(&h, in + 2 * i, sizeof h);
  return h;
}

// fromHalf's three cases lane by lane, chosen by the exponent: the sign with
// mantissa x 2^-24 at 0 (a product of a small integer and a normal float,
// exact and never a float subnormal, so flushing threads agree), infinity
// or NaN with its payload at 31, else the exponent rebiased.
//
// Where the processor converts halves itself (F16C), eight halves without
// a NaN among them take its conversion, which is exact for every other
// half; it would quieten a NaN's payload, which fromHalf keeps.
template <bool convert>
__attribute__((target("avx2,fma,f16c"))) void halvesToFloatsAvx2(const BYTE* in, float* out, std::size_t count) {
  const __m256i exponentMask = _mm256_set1_epi32(0x1F), mantissaMask = _mm256_set1_epi32(0x3FF);
  const __m256i signMask = _mm256_set1_epi32(0x8000), zero = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    if constexpr (convert) {
      // A NaN's magnitude lies above infinity's 0x7C00.
      const __m128i nan = _mm_cmpgt_epi16(_mm_and_si128(halves, _mm_set1_epi16(0x7FFF)), _mm_set1_epi16(0x7C00));
      if (_mm_testz_si128(nan, nan)) {
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(halves));
        continue;
      }
    }
    const __m256i h = _mm256_cvtepu16_epi32(halves);
    const __m256i sign = _mm256_slli_epi32(_mm256_and_si256(h, signMask), 16);
    const __m256i exponent = _mm256_and_si256(_mm256_srli_epi32(h, 10), exponentMask);
    const __m256i mantissa = _mm256_and_si256(h, mantissaMask);
    const __m256i shifted = _mm256_slli_epi32(mantissa, 13);
    const __m256i normal =
        _mm256_or_si256(_mm256_slli_epi32(_mm256_add_epi32(exponent, _mm256_set1_epi32(112)), 23), shifted);
    const __m256i special = _mm256_or_si256(_mm256_set1_epi32(0x7F800000), shifted);
    const __m256i small =
        _mm256_castps_si256(_mm256_mul_ps(_mm256_cvtepi32_ps(mantissa), _mm256_set1_ps(0x1p-24f)));
    __m256i bits = _mm256_blendv_epi8(normal, special, _mm256_cmpeq_epi32(exponent, exponentMask));
    bits = _mm256_blendv_epi8(bits, small, _mm256_cmpeq_epi32(exponent, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(bits, sign));
  }
  for (; i < count; ++i) out[i] = fromHalf(halfAt(in, i));
}

}  // namespace

void halvesToFloats(const void* in, float* out, std::size_t count) {
  const auto* bytes = static_cast<const BYTE*>(in);
  if (avx2Available()) {
    return halfConversionAvailable() ? halvesToFloatsAvx2<true>(bytes, out, count) : halvesToFloatsAvx2<false>(bytes, out, count);
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = fromHalf(halfAt(bytes, i));
}

}  // namespace gpu::shaders
