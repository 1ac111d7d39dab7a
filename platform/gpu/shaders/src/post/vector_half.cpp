#include "gpu/post/vector_half.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <cstring>

#include "gpu/cpu_features.h"
#include "gpu/kernels.h"

#if defined(__SSE2__)
#include "avx2.h"
#endif

namespace gpu::shaders {
namespace {

// fromHalf of the halves from `in` + 2i to `in` + 2 count.
void halvesToFloatsFrom(const BYTE* in, float* out, std::size_t i, std::size_t count) {
  for (; i < count; ++i) {
    UINT16 h;
    std::memcpy(&h, in + 2 * i, sizeof h);
    out[i] = fromHalf(h);
  }
}

#if defined(__SSE2__)
// fromHalf of the eight halves at `in`, four at a time (fourHalvesToFloats).
[[gnu::always_inline]] GPU_SHADERS_AVX2 inline __m256 eightHalvesToFloats(__m128i halves) {
  const __m128i zero = _mm_setzero_si128();
  return _mm256_set_m128(fourHalvesToFloats(_mm_unpackhi_epi16(halves, zero)),
                         fourHalvesToFloats(_mm_unpacklo_epi16(halves, zero)));
}

[[gnu::always_inline]] inline __m128i eightHalvesAt(const BYTE* in, std::size_t i) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
}

GPU_SHADERS_AVX2 void halvesToFloatsAvx2(const BYTE* in, float* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) _mm256_storeu_ps(out + i, eightHalvesToFloats(eightHalvesAt(in, i)));
  halvesToFloatsFrom(in, out, i, count);
}

// Where the processor converts halves itself (F16C), eight halves without
// a NaN among them take its conversion, which is exact for every other
// half; it would quieten a NaN's payload, which fromHalf keeps.
__attribute__((target("avx2,fma,f16c"))) void halvesToFloatsF16c(const BYTE* in, float* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i halves = eightHalvesAt(in, i);
    const __m128i nan = nanHalves(halves);
    _mm256_storeu_ps(out + i, _mm_testz_si128(nan, nan) ? _mm256_cvtph_ps(halves) : eightHalvesToFloats(halves));
  }
  halvesToFloatsFrom(in, out, i, count);
}
#endif

}  // namespace

void halvesToFloats(const void* in, float* out, std::size_t count) {
  const auto* bytes = static_cast<const BYTE*>(in);
#if defined(__SSE2__)
  if (avx2Available()) {
    return halfConversionAvailable() ? halvesToFloatsF16c(bytes, out, count) : halvesToFloatsAvx2(bytes, out, count);
  }
#endif
  halvesToFloatsFrom(bytes, out, 0, count);
}

}  // namespace gpu::shaders
