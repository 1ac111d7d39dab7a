/*
 * Packs 32-bit floats into 16-bit halves in bulk, choosing the AVX-512, AVX2 or scalar path at run
 * time from what the CPU offers. The vector kernels avoid branches: they compute the result of
 * each case for all lanes, then blend by exponent. Wider loops hand what is left over to the next
 * narrower path, so counts need not be a multiple of the vector width.
 */
#include "device/half_encode.h"

#include <immintrin.h>

#include <cstring>

#include "gpu/cpu_features.h"
#include "gpu/kernels.h"

namespace gpu {
namespace {

// The fallback and the tail of the vector loops. Output goes through memcpy because out is a plain
// byte pointer without an alignment promise.
void floatsToHalvesScalar(const float* in, BYTE* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const UINT16 h = toHalf(in[i]);
    std::memcpy(out + 2 * i, &h, sizeof h);
  }
}

// toHalf's cases lane by lane, chosen by the float's biased exponent e:
// infinity or NaN (a quiet NaN without payload) at 255; infinity from a
// half exponent of 31 on; below a half exponent of 1 the mantissa with its
// hidden bit shifted right by 14 - exponent, rounded half up (shifts of 25
// or more give 0, as toHalf's flush to a signed zero does); else the
// exponent rebiased and the mantissa's top ten bits, rounded half up.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m128i eightToHalves(__m256 floats) {
  const __m256i one = _mm256_set1_epi32(1), infinity = _mm256_set1_epi32(0x7C00);
  const __m256i bits = _mm256_castps_si256(floats);
  // Moves the sign from bit 31 to bit 15 and keeps it aside, so the cases below deal with
  // magnitudes only; it is put back at the very end.
  const __m256i sign = _mm256_and_si256(_mm256_srli_epi32(bits, 16), _mm256_set1_epi32(0x8000));
  const __m256i biased = _mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(0xFF));
  // The exponent biases are 127 for a float and 15 for a half, and 112 is their difference. For
  // 1.0, 127 - 112 = 15, which gives 0x3C00.
  const __m256i exponent = _mm256_sub_epi32(biased, _mm256_set1_epi32(112));
  const __m256i mantissa = _mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFF));
  // The round bit is added, not ORed, so that a carry can run from the mantissa into the exponent:
  // the float just below 2 gives 0x3FFF + 1 = 0x4000, which is exactly 2. From the top exponent
  // the same carry ends in infinity.
  const __m256i normal =
      _mm256_add_epi32(_mm256_or_si256(_mm256_slli_epi32(exponent, 10), _mm256_srli_epi32(mantissa, 13)),
                       _mm256_and_si256(_mm256_srli_epi32(mantissa, 12), one));
  const __m256i full = _mm256_or_si256(mantissa, _mm256_set1_epi32(0x800000));
  const __m256i shift = _mm256_sub_epi32(_mm256_set1_epi32(14), exponent);
  // For 2^-24 the exponent is -9 and the shift 23, which leaves 1, the smallest half. In lanes
  // with larger exponents the shift count can turn negative; the instruction reads that as a count
  // above 31 and gives 0, and the blend drops those lanes.
  const __m256i small = _mm256_add_epi32(_mm256_srlv_epi32(full, shift),
                                         _mm256_and_si256(_mm256_srlv_epi32(full, _mm256_sub_epi32(shift, one)), one));
  const __m256i nan = _mm256_andnot_si256(_mm256_cmpeq_epi32(mantissa, _mm256_setzero_si256()),
                                          _mm256_set1_epi32(0x200));
  // The order of the blends matters. Infinities and NaNs also have an exponent above 30, so the
  // second blend turns them all into infinity, and the third must come after it to give NaNs their
  // mantissa bit back.
  __m256i half = _mm256_blendv_epi8(normal, small, _mm256_cmpgt_epi32(one, exponent));
  half = _mm256_blendv_epi8(half, infinity, _mm256_cmpgt_epi32(exponent, _mm256_set1_epi32(30)));
  half = _mm256_blendv_epi8(half, _mm256_or_si256(infinity, nan),
                            _mm256_cmpeq_epi32(biased, _mm256_set1_epi32(0xFF)));
  half = _mm256_or_si256(half, sign);
  // Eight 32-bit lanes, each below 2^16, to eight halves in order.
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(half, half), 0x08));
}

__attribute__((target("avx2"))) void floatsToHalvesAvx2(const float* in, BYTE* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), eightToHalves(_mm256_loadu_ps(in + i)));
  }
  // At most seven floats remain here, and none when count is a multiple of 8.
  floatsToHalvesScalar(in + i, out + 2 * i, count - i);
}

GPU_AVX512_BEGIN

// eightToHalves over sixteen floats, the lanes' choices by mask.
__attribute__((target("avx2,avx512f,avx512bw"))) inline __m256i sixteenToHalves(__m512 floats) {
  const __m512i one = _mm512_set1_epi32(1), infinity = _mm512_set1_epi32(0x7C00);
  const __m512i bits = _mm512_castps_si512(floats);
  const __m512i sign = _mm512_and_si512(_mm512_srli_epi32(bits, 16), _mm512_set1_epi32(0x8000));
  const __m512i biased = _mm512_and_si512(_mm512_srli_epi32(bits, 23), _mm512_set1_epi32(0xFF));
  const __m512i exponent = _mm512_sub_epi32(biased, _mm512_set1_epi32(112));
  const __m512i mantissa = _mm512_and_si512(bits, _mm512_set1_epi32(0x7FFFFF));
  const __m512i normal =
      _mm512_add_epi32(_mm512_or_si512(_mm512_slli_epi32(exponent, 10), _mm512_srli_epi32(mantissa, 13)),
                       _mm512_and_si512(_mm512_srli_epi32(mantissa, 12), one));
  const __m512i full = _mm512_or_si512(mantissa, _mm512_set1_epi32(0x800000));
  const __m512i shift = _mm512_sub_epi32(_mm512_set1_epi32(14), exponent);
  const __m512i small = _mm512_add_epi32(_mm512_srlv_epi32(full, shift),
                                         _mm512_and_si512(_mm512_srlv_epi32(full, _mm512_sub_epi32(shift, one)), one));
  // The mask is set where the mantissa is non-zero, so infinities get 0 here and NaNs the quiet
  // bit.
  const __m512i nan = _mm512_maskz_mov_epi32(_mm512_test_epi32_mask(mantissa, mantissa), _mm512_set1_epi32(0x200));
  // Each blend takes its last operand where the mask is set. As in eightToHalves, the blend for
  // infinity and NaN has to come last.
  __m512i half = _mm512_mask_blend_epi32(_mm512_cmplt_epi32_mask(exponent, one), normal, small);
  half = _mm512_mask_blend_epi32(_mm512_cmpgt_epi32_mask(exponent, _mm512_set1_epi32(30)), half, infinity);
  half = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(biased, _mm512_set1_epi32(0xFF)), half,
                                 _mm512_or_si512(infinity, nan));
  // Sixteen 32-bit lanes, each below 2^16, to sixteen halves in order.
  return _mm512_cvtepi32_epi16(_mm512_or_si512(half, sign));
}

// Two pixels' colours a step.
__attribute__((target("avx2"))) void coloursToHalvesAvx2(const PixelOutput* outputs, std::size_t target,
                                                          std::size_t count, BYTE* out) {
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    // The first argument fills the upper half, so the later pixel is passed first to keep the
    // pixels in memory order. Each pixel takes 8 bytes of output.
    const __m256 two = _mm256_set_m128(_mm_loadu_ps(outputs[i + 1].colour[target].data()),
                                       _mm_loadu_ps(outputs[i].colour[target].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * i), eightToHalves(two));
  }
  // An odd count leaves one pixel, converted as four floats.
  if (i < count) floatsToHalvesScalar(outputs[i].colour[target].data(), out + 8 * i, 4);
}

// Four pixels' colours a step, the rest two at a time.
__attribute__((target("avx2,avx512f,avx512bw"))) void coloursToHalvesAvx512(const PixelOutput* outputs,
                                                                           std::size_t target, std::size_t count,
                                                                           BYTE* out) {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    // The cast leaves the upper three quarters undefined; the three inserts below fill them before
    // the value is used.
    __m512 four = _mm512_castps128_ps512(_mm_loadu_ps(outputs[i].colour[target].data()));
    four = _mm512_insertf32x4(four, _mm_loadu_ps(outputs[i + 1].colour[target].data()), 1);
    four = _mm512_insertf32x4(four, _mm_loadu_ps(outputs[i + 2].colour[target].data()), 2);
    four = _mm512_insertf32x4(four, _mm_loadu_ps(outputs[i + 3].colour[target].data()), 3);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * i), sixteenToHalves(four));
  }
  // Up to three pixels remain: one pair for the AVX2 loop and one for its scalar tail.
  coloursToHalvesAvx2(outputs + i, target, count - i, out + 8 * i);
}

GPU_AVX512_END

}  // namespace

// Here count is a number of floats, and out must have room for twice as many bytes.
void floatsToHalves(const float* in, BYTE* out, std::size_t count) {
  if (avx2Available()) return floatsToHalvesAvx2(in, out, count);
  floatsToHalvesScalar(in, out, count);
}

// Here count is a number of pixels. The colours of one target are gathered from the PixelOutput
// records and written without gaps, 8 bytes a pixel. The widest path is tried first, since a CPU
// with AVX-512 would also pass the AVX2 test.
void coloursToHalves(const PixelOutput* outputs, std::size_t target, std::size_t count, BYTE* out) {
  if (avx512Available()) return coloursToHalvesAvx512(outputs, target, count, out);
  if (avx2Available()) return coloursToHalvesAvx2(outputs, target, count, out);
  for (std::size_t i = 0; i < count; ++i) floatsToHalvesScalar(outputs[i].colour[target].data(), out + 8 * i, 4);
}

}  // namespace gpu
