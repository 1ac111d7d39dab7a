// Texture sampling: level of detail, mip and anisotropic filtering,
// addressing and border colours, for 2-D textures, arrays and 3-D textures.
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>

#include "device/format_info.h"
#include "gpu/cpu_features.h"
#include "gpu/kernels.h"
#include "gpu/view_readers.h"

namespace gpu {
namespace {

// Beyond this many texels a float coordinate has no fraction left; keeping
// coordinates inside it keeps their conversion to int defined.
constexpr float kLargestCoordinate = 16777216.0f;
constexpr UINT kMostProbes = 16;  // the platform's largest MaxAnisotropy

[[gnu::always_inline]] inline int texelIndex(float c) {
  if (std::isnan(c)) return 0;
  return static_cast<int>(std::floor(std::clamp(c, -kLargestCoordinate, kLargestCoordinate)));
}

// texelIndex(c) and c's fraction past floor(c), with one floor: floor
// commutes with the clamp to whole bounds, so the clamped value's floor is
// the floor clamped.
struct TexelAndFraction {
  int texel;
  float fraction;
};
[[gnu::always_inline]] inline TexelAndFraction texelAndFraction(float c) {
  const float down = std::floor(c);
  return {std::isnan(c) ? 0 : static_cast<int>(std::clamp(down, -kLargestCoordinate, kLargestCoordinate)), c - down};
}

// The texel coordinate of `c` under an addressing mode, or -1 for the
// border colour.
[[gnu::always_inline]] inline int address(int c, int size, D3D12_TEXTURE_ADDRESS_MODE mode) {
  switch (mode) {
    case D3D12_TEXTURE_ADDRESS_MODE_WRAP:
      return ((c % size) + size) % size;
    case D3D12_TEXTURE_ADDRESS_MODE_MIRROR: {
      const int period = 2 * size;
      const int m = ((c % period) + period) % period;
      return m < size ? m : period - 1 - m;
    }
    case D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE:
      return std::min(c < 0 ? -c - 1 : c, size - 1);
    case D3D12_TEXTURE_ADDRESS_MODE_BORDER:
      return c >= 0 && c < size ? c : -1;
    default:
      return std::clamp(c, 0, size - 1);
  }
}

// Whether a view in a t register is a texture that can be sampled.
bool sampleable(const BoundView& t) { return t.texture && !t.levels.empty() && t.elementSize; }

float length(const float3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// One sampling operation of a sampler on a texture view.
class Sampling {
 public:
  // `halfConversion`: whether the processor's half conversion
  // (halfConversionAvailable) may decode texels of four halves.
  Sampling(const BoundView& texture, const D3D12_SAMPLER_DESC& sampler, bool halfConversion)
      : t_(texture),
        s_(sampler),
        volume_(texture.shape == TextureShape::Texture3D),
        // The filter's parts as the platform encodes them: the mip,
        // magnification and minification filters at bits 0, 2 and 4 (set
        // for linear), anisotropy at bit 6.
        mipLinear_(sampler.Filter & 0x1),
        magLinear_(sampler.Filter & 0x4),
        minLinear_(sampler.Filter & 0x10),
        anisotropic_(sampler.Filter & 0x40),
        halfTexels_(inlineCodecOf(texture.format) == InlineCodec::Half4 && texture.elementSize == 8),
        rgba8Texels_(texture.format == DXGI_FORMAT_R8G8B8A8_UNORM && texture.elementSize == 4),
        halfConversion_(halfConversion) {}

  // The filtered value at `c` with the level of detail `lod` before the
  // sampler's bias and clamps, averaged over `probes` points spaced evenly
  // across `axis` (a gradient in coordinate units) when there are several.
  float4 at(const float3& c, float lod, const float3& axis = {}, UINT probes = 1) const {
    return atResolved(c, resolved(lod), axis, probes);
  }

  // The level of detail `lod` after the sampler's bias and clamps and the
  // view's clamp.
  float resolved(float lod) const {
    lod = std::isnan(lod) ? 0.0f : lod + s_.MipLODBias;
    return std::max(std::min(std::max(lod, s_.MinLOD), s_.MaxLOD), t_.minLod);
  }

  // Whether `atResolved` at level of detail `lod` filters level 0 of a
  // 2-D texture or slice 0 of an array with the magnification filter, as
  // atLevelZero does.
  bool levelZeroAt(float lod) const { return !volume_ && lod <= 0.0f; }
  // atResolved at (u, v, 0) where levelZeroAt holds: the slice is 0
  // without rounding.
  float4 atLevelZero(float u, float v) const {
#if defined(__SSE2__)
    if (halfConversion_) return atLevelZeroWithAvx(u, v);
#endif
    return filteredIn<false>(t_.levels[0], {u, v, 0.0f}, magLinear_);
  }

  // `at` with its level of detail resolved already.
  float4 atResolved(float3 c, float lod, const float3& axis = {}, UINT probes = 1) const {
    if (!volume_) {
      // An array's slice is chosen once, rounded and clamped to the view.
      const float slice = std::round(std::clamp(std::isnan(c[2]) ? 0.0f : c[2], 0.0f,
                                                static_cast<float>(t_.levels[0].depth - 1)));
      c[2] = slice;
    }
    const float top = static_cast<float>(t_.levels.size() - 1);
    if (lod <= 0.0f) return probed(0, c, magLinear_, axis, probes);
    if (!mipLinear_) return probed(static_cast<UINT>(std::min(std::floor(lod + 0.5f), top)), c, minLinear_, axis, probes);
    const float l = std::min(lod, top);
    const float below = std::floor(l);
    const float weight = l - below;
    const float4 a = probed(static_cast<UINT>(below), c, minLinear_, axis, probes);
    if (weight == 0.0f) return a;
    const float4 b = probed(static_cast<UINT>(below) + 1, c, minLinear_, axis, probes);
    float4 out;
    for (int i = 0; i < 4; ++i) out[i] = a[i] * (1.0f - weight) + b[i] * weight;
    return out;
  }

  // The filtered value for a footprint with gradients `ddx` and `ddy`: its
  // level of detail, and for an anisotropic sampler the axis and count of
  // its probes.
  float4 withGradients(const float3& c, const float3& ddx, const float3& ddy) const {
    const TextureLevel& base = t_.levels[0];
    const auto texels = [&](const float3& g) {
      return float3{g[0] * static_cast<float>(base.width), g[1] * static_cast<float>(base.height),
                    volume_ ? g[2] * static_cast<float>(base.depth) : 0.0f};
    };
    const float lx = length(texels(ddx));
    const float ly = length(texels(ddy));
    const float major = std::max(lx, ly);
    const float minor = std::min(lx, ly);
    const float most = static_cast<float>(std::clamp(s_.MaxAnisotropy, 1u, kMostProbes));
    if (!anisotropic_ || volume_ || most <= 1.0f || !(major > 0.0f) || !std::isfinite(major)) {
      return at(c, std::log2(major));
    }
    const float ratio = minor > 0.0f ? std::min(major / minor, most) : most;
    float3 axis = lx >= ly ? ddx : ddy;
    axis[2] = 0.0f;
    return at(c, std::log2(major / ratio), axis, static_cast<UINT>(std::ceil(ratio)));
  }

 private:
  float4 probed(UINT level, const float3& c, bool linear, const float3& axis, UINT probes) const {
    if (probes <= 1) return filtered(t_.levels[level], c, linear);
    float4 sum{};
    for (UINT i = 0; i < probes; ++i) {
      const float offset = (static_cast<float>(i) + 0.5f) / static_cast<float>(probes) - 0.5f;
      const float4 v = filtered(t_.levels[level], {c[0] + axis[0] * offset, c[1] + axis[1] * offset, c[2]}, linear);
      for (int k = 0; k < 4; ++k) sum[k] += v[k];
    }
    for (float& k : sum) k /= static_cast<float>(probes);
    return sum;
  }

#if defined(__SSE2__)
  // atLevelZero for processors with AVX2 and the half conversion, where
  // the floors of the coordinates take one instruction each (the SSE2
  // floor takes a sequence of compares and masks) and texels of four halves
  // convert in the processor. No operation here fuses: the same steps give
  // the same bits.
  __attribute__((target("avx2,f16c"))) float4 atLevelZeroWithAvx(float u, float v) const {
    return filteredIn<false>(t_.levels[0], {u, v, 0.0f}, magLinear_);
  }
  // atLevelZeroWithAvx over a row, every step of a sample inlined; where
  // the texels are four halves or four bytes, eight samples at a time.
  __attribute__((target("avx2,f16c"), flatten)) void rowAtLevelZeroWithAvx(const float* u, const float* v,
                                                                            size_t count, float4* out) const {
    size_t i = 0;
    if (halfTexels_ || rgba8Texels_) {
      for (; i + 8 <= count; i += 8) eightAtLevelZero(u + i, v + i, out + i);
    }
    for (; i < count; ++i) out[i] = filteredIn<false>(t_.levels[0], {u[i], v[i], 0.0f}, magLinear_);
  }

  // filteredIn<false> at level 0 of texels of four halves or four bytes for
  // eight samples: the coordinates, texels, fractions and weights of all
  // eight at once, in filteredIn's steps lane by lane (floor, clamp and
  // truncation give the same values, a NaN coordinate texel 0); each
  // sample's texels then as insideHalvesConverted, insideRgba8 or the
  // point filter's read them, a footprint reaching outside the level
  // through filteredIn itself.
  __attribute__((target("avx2,f16c"))) void eightAtLevelZero(const float* u, const float* v, float4* out) const {
    const TextureLevel& level = t_.levels[0];
    const __m256 x = _mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(u), _mm256_set1_ps(static_cast<float>(level.width))),
                                   _mm256_set1_ps(0.5f));
    const __m256 y = _mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(v), _mm256_set1_ps(static_cast<float>(level.height))),
                                   _mm256_set1_ps(0.5f));
    const __m256i width = _mm256_set1_epi32(static_cast<int>(level.width));
    const __m256i height = _mm256_set1_epi32(static_cast<int>(level.height));
    const __m256i none = _mm256_set1_epi32(-1);
    alignas(32) std::array<int, 8> columns, rows;
    if (!magLinear_) {
      // The nearest texel, clamped to the level where the sampler clamps.
      const __m256i column = texelIndices(_mm256_add_ps(x, _mm256_set1_ps(0.5f)));
      const __m256i row = texelIndices(_mm256_add_ps(y, _mm256_set1_ps(0.5f)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(columns.data()), column);
      _mm256_store_si256(reinterpret_cast<__m256i*>(rows.data()), row);
      const __m256i inside =
          _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(column, none), _mm256_cmpgt_epi32(row, none)),
                           _mm256_and_si256(_mm256_cmpgt_epi32(width, column), _mm256_cmpgt_epi32(height, row)));
      const auto in = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(inside)));
      for (size_t l = 0; l < 8; ++l) {
        out[l] = in >> l & 1 ? decodedInside(level, columns[l], rows[l])
                             : texel<false>(level, columns[l], rows[l], 0);
      }
      return;
    }
    const __m256 xDown = _mm256_floor_ps(x), yDown = _mm256_floor_ps(y);
    const __m256i column = texelsOfFloors(x, xDown), row = texelsOfFloors(y, yDown);
    const __m256 fx = _mm256_sub_ps(x, xDown), fy = _mm256_sub_ps(y, yDown);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(column, none), _mm256_cmpgt_epi32(row, none)),
        _mm256_and_si256(_mm256_cmpgt_epi32(width, _mm256_add_epi32(column, one)),
                         _mm256_cmpgt_epi32(height, _mm256_add_epi32(row, one))));
    const auto in = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(inside)));
    alignas(32) std::array<float, 8> fxs, fys;
    _mm256_store_ps(fxs.data(), fx);
    _mm256_store_ps(fys.data(), fy);
    _mm256_store_si256(reinterpret_cast<__m256i*>(columns.data()), column);
    _mm256_store_si256(reinterpret_cast<__m256i*>(rows.data()), row);
    for (size_t l = 0; l < 8; ++l) {
      if (!(in >> l & 1)) {
        out[l] = filteredIn<false>(level, {u[l], v[l], 0.0f}, true);
        continue;
      }
      out[l] = halfTexels_ ? insideHalvesWeighed(level, columns[l], rows[l], fxs[l], fys[l])
                           : insideRgba8(level, columns[l], rows[l], 0, fxs[l], fys[l]);
    }
  }

  // A pair of texels of four halves without a NaN, converted, the left one
  // times `left` and the right one times `right`, a term of weight 0 held
  // at +0.
  [[gnu::always_inline]] __attribute__((target("avx2,f16c"))) static __m256 weighedTerms(__m128i pair, float left,
                                                                                         float right) {
    const __m256 weights = _mm256_set_m128(_mm_set1_ps(right), _mm_set1_ps(left));
    const __m256 used = _mm256_cmp_ps(weights, _mm256_setzero_ps(), _CMP_NEQ_UQ);
    return _mm256_and_ps(_mm256_mul_ps(_mm256_cvtph_ps(pair), weights), used);
  }

  // insideHalvesConverted's sum of the 2 x 2 texels of four halves from
  // (x0, y0) on in level 0, a row's pair converted and weighed at once, the
  // weights as weighedPair forms them. A zero weight's term is held at +0
  // rather than left out: the sum starts at +0 and so is never -0, and
  // adding +0 to anything else keeps its bits.
  __attribute__((target("avx2,f16c"))) float4 insideHalvesWeighed(const TextureLevel& level, int x0, int y0,
                                                                 float fx, float fy) const {
    const BYTE* at = pairAt(level, x0, y0, 0);
    const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + level.rowPitch));
    const __m128i nan = _mm_or_si128(nanHalves(upper), nanHalves(lower));
    // A NaN keeps its payload through fromHalf: the pairs one by one.
    if (!_mm_testz_si128(nan, nan)) return insideHalves(level, x0, y0, 0, fx, fy);
    const float topRow = 1.0f - fy;
    const __m256 top = weighedTerms(upper, (1.0f - fx) * topRow, fx * topRow),
                 bottom = weighedTerms(lower, (1.0f - fx) * fy, fx * fy);
    __m128 sum = _mm_add_ps(_mm_setzero_ps(), _mm256_castps256_ps128(top));
    sum = _mm_add_ps(sum, _mm256_extractf128_ps(top, 1));
    sum = _mm_add_ps(sum, _mm256_castps256_ps128(bottom));
    return stored(_mm_add_ps(sum, _mm256_extractf128_ps(bottom, 1)));
  }

  // texelIndex of eight coordinates.
  __attribute__((target("avx2"))) static __m256i texelIndices(__m256 c) {
    return texelsOfFloors(c, _mm256_floor_ps(c));
  }
  // texelAndFraction's texels from eight coordinates and their floors.
  __attribute__((target("avx2"))) static __m256i texelsOfFloors(__m256 c, __m256 down) {
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(down, _mm256_set1_ps(-kLargestCoordinate)),
                                         _mm256_set1_ps(kLargestCoordinate));
    const __m256i nan = _mm256_castps_si256(_mm256_cmp_ps(c, c, _CMP_UNORD_Q));
    return _mm256_andnot_si256(nan, _mm256_cvttps_epi32(clamped));
  }
  // The texel at (x, y) of level 0, inside it, of four halves or four bytes.
  __attribute__((target("avx,f16c"))) float4 decodedInside(const TextureLevel& level, int x, int y) const {
    const BYTE* at = level.bytes + UINT64(y) * level.rowPitch + UINT64(x) * t_.elementSize;
    if (!halfTexels_) return decoded(level, x, y, 0);
    const __m128i halves = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    const __m128i nan = nanHalves(halves);
    if (!_mm_testz_si128(nan, nan)) return decoded(level, x, y, 0);
    return stored(_mm_cvtph_ps(halves));
  }
#endif

 public:
  // atLevelZero(u[i], v[i]) into out[i] for i from 0 to count - 1.
  void rowAtLevelZero(const float* u, const float* v, size_t count, float4* out) const {
#if defined(__SSE2__)
    if (halfConversion_) return rowAtLevelZeroWithAvx(u, v, count, out);
#endif
    for (size_t i = 0; i < count; ++i) out[i] = atLevelZero(u[i], v[i]);
  }

 private:

  // One level's filtering, dispatched on volume_.
  float4 filtered(const TextureLevel& level, const float3& c, bool linear) const {
    return volume_ ? filteredIn<true>(level, c, linear) : filteredIn<false>(level, c, linear);
  }

  // Point or (bi/tri)linear filtering inside one level of a 3-D texture
  // (`Volume`) or a 2-D one or array slice; texel centres sit at
  // half-integer coordinates. A 2-D texture's weights are those of the
  // volume's first slice with its depth weight of 1 left out, which
  // changes no bit.
  template <bool Volume>
  [[gnu::always_inline]] float4 filteredIn(const TextureLevel& level, const float3& c, bool linear) const {
    const float x = c[0] * static_cast<float>(level.width) - 0.5f;
    const float y = c[1] * static_cast<float>(level.height) - 0.5f;
    const float z = Volume ? c[2] * static_cast<float>(level.depth) - 0.5f : 0.0f;
    const int slice = Volume ? 0 : static_cast<int>(c[2]);  // rounded and in range
    if (!linear) {
      return texel<Volume>(level, texelIndex(x + 0.5f), texelIndex(y + 0.5f), Volume ? texelIndex(z + 0.5f) : slice);
    }
    const auto [x0, fx] = texelAndFraction(x);
    const auto [y0, fy] = texelAndFraction(y);
    const auto [z0, fz] = Volume ? texelAndFraction(z) : TexelAndFraction{slice, 0.0f};
    // A 2-D footprint inside the level, which every addressing mode keeps
    // as it is, is read in place.
    const bool inside = !Volume && x0 >= 0 && y0 >= 0 && UINT(x0) + 1 < level.width && UINT(y0) + 1 < level.height;
#if defined(__SSE2__)
    if (!Volume && inside && halfTexels_) {
      return halfConversion_ ? insideHalvesConverted(level, x0, y0, z0, fx, fy) : insideHalves(level, x0, y0, z0, fx, fy);
    }
    if (!Volume && inside && rgba8Texels_) return insideRgba8(level, x0, y0, z0, fx, fy);
#endif
    float4 out{};
    for (int dz = 0; dz < (Volume ? 2 : 1); ++dz) {
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          float w = (dx ? fx : 1.0f - fx) * (dy ? fy : 1.0f - fy);
          if constexpr (Volume) w *= dz ? fz : 1.0f - fz;
          if (w == 0.0f) continue;
          const float4 v = inside ? decoded(level, x0 + dx, y0 + dy, z0) : texel<Volume>(level, x0 + dx, y0 + dy, z0 + dz);
          for (int k = 0; k < 4; ++k) out[k] += v[k] * w;
        }
      }
    }
    return out;
  }

#if defined(__SSE2__)
  // filteredIn's linear filtering of the 2 x 2 texels of four halves from
  // (x0, y0) on, inside the level: each row's pair decoded at once, the
  // weights and sums in filteredIn's order.
  float4 insideHalves(const TextureLevel& level, int x0, int y0, int slice, float fx, float fy) const {
    const BYTE* row = pairAt(level, x0, y0, slice);
    const __m128 top = weighedPair(_mm_setzero_ps(), decodedPair(row), fx, 1.0f - fy);
    return stored(weighedPair(top, decodedPair(row + level.rowPitch), fx, fy));
  }

  // insideHalves with the processor's half conversion for a pair of texels
  // without a NaN, which it converts exactly (it would quieten a NaN's
  // payload, which fromHalf keeps).
  __attribute__((target("avx,f16c"))) float4 insideHalvesConverted(const TextureLevel& level, int x0, int y0,
                                                                    int slice, float fx, float fy) const {
    const BYTE* row = pairAt(level, x0, y0, slice);
    const __m128 top = weighedPair(_mm_setzero_ps(), convertedPair(row), fx, 1.0f - fy);
    return stored(weighedPair(top, convertedPair(row + level.rowPitch), fx, fy));
  }

  // The same for texels of four bytes: each row's pair decoded as
  // decodeRgba8 decodes one.
  [[gnu::always_inline]] float4 insideRgba8(const TextureLevel& level, int x0, int y0, int slice, float fx,
                                            float fy) const {
    const BYTE* row = level.bytes + UINT64(slice) * level.slicePitch + UINT64(y0) * level.rowPitch + UINT64(x0) * 4;
    const __m128 top = weighedPair(_mm_setzero_ps(), decodedRgba8Pair(row), fx, 1.0f - fy);
    return stored(weighedPair(top, decodedRgba8Pair(row + level.rowPitch), fx, fy));
  }

  static const BYTE* pairAt(const TextureLevel& level, int x0, int y0, int slice) {
    return level.bytes + UINT64(slice) * level.slicePitch + UINT64(y0) * level.rowPitch + UINT64(x0) * 8;
  }
  struct Pair {
    __m128 left, right;
  };
  [[gnu::always_inline]] static Pair decodedPair(const BYTE* at) {
    const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i zero = _mm_setzero_si128();
    return {fourHalvesToFloats(_mm_unpacklo_epi16(pair, zero)), fourHalvesToFloats(_mm_unpackhi_epi16(pair, zero))};
  }
  [[gnu::always_inline]] static Pair decodedRgba8Pair(const BYTE* at) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(bytes, zero);
    return {unormBytesToFloats(_mm_unpacklo_epi16(words, zero)), unormBytesToFloats(_mm_unpackhi_epi16(words, zero))};
  }
  [[gnu::always_inline]] __attribute__((target("avx,f16c"))) static Pair convertedPair(const BYTE* at) {
    const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i nan = nanHalves(pair);
    if (!_mm_testz_si128(nan, nan)) return decodedPair(at);
    return {_mm_cvtph_ps(pair), _mm_cvtph_ps(_mm_srli_si128(pair, 8))};
  }
  // `out` plus a row's pair under the row's weight `rowWeight` and the
  // columns' 1 - fx and fx, in filteredIn's order, zero weights left out.
  [[gnu::always_inline]] static __m128 weighedPair(__m128 out, const Pair& pair, float fx, float rowWeight) {
    const float left = (1.0f - fx) * rowWeight, right = fx * rowWeight;
    if (left != 0.0f) out = _mm_add_ps(out, _mm_mul_ps(pair.left, _mm_set1_ps(left)));
    if (right != 0.0f) out = _mm_add_ps(out, _mm_mul_ps(pair.right, _mm_set1_ps(right)));
    return out;
  }
  static float4 stored(__m128 v) {
    float4 result;
    _mm_storeu_ps(result.data(), v);
    return result;
  }
#endif

  // One texel after addressing each axis (an array's slice is already in
  // range), or the border colour.
  template <bool Volume>
  [[gnu::always_inline]] float4 texel(const TextureLevel& level, int x, int y, int z) const {
    const int ax = address(x, static_cast<int>(level.width), s_.AddressU);
    const int ay = address(y, static_cast<int>(level.height), s_.AddressV);
    const int az = Volume ? address(z, static_cast<int>(level.depth), s_.AddressW) : z;
    if (ax < 0 || ay < 0 || az < 0) return {s_.BorderColor[0], s_.BorderColor[1], s_.BorderColor[2], s_.BorderColor[3]};
    return decoded(level, ax, ay, az);
  }

  // The texel at (x, y) of slice z, each inside the level.
  [[gnu::always_inline]] float4 decoded(const TextureLevel& level, int x, int y, int z) const {
    float4 out{};
    const BYTE* at = level.bytes + UINT64(z) * level.slicePitch + UINT64(y) * level.rowPitch + UINT64(x) * t_.elementSize;
    if (!decodeTexel(t_.format, at, out.data())) return {0, 0, 0, 0};
    return out;
  }

  const BoundView& t_;
  const D3D12_SAMPLER_DESC& s_;
  const bool volume_;
  const bool mipLinear_;
  const bool magLinear_;
  const bool minLinear_;
  const bool anisotropic_;
  const bool halfTexels_;  // texels of four halves, decoded two at a time
  [[maybe_unused]] const bool rgba8Texels_;  // texels of four bytes, the same (read by the SSE2 paths)
  [[maybe_unused]] const bool halfConversion_;  // read by the SSE2 paths
};

}  // namespace

const BoundView* Bindings::sampledTexture(UINT reg, UINT space) const {
  const BoundView& t = view(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, reg, space);
  if (sampleable(t)) return &t;
  outOfRange(t, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, reg);
  return nullptr;
}

float4 Bindings::sampleLevel(UINT textureReg, UINT samplerReg, const float3& coord, float lod, UINT space) const {
  const BoundView* t = sampledTexture(textureReg, space);
  if (!t) return {0, 0, 0, 0};
  return Sampling(*t, view(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, samplerReg, space).sampler, halfConversionAvailable())
      .at(coord, lod);
}

float4 Bindings::sampleGrad(UINT textureReg, UINT samplerReg, const float3& coord, const float3& ddx,
                            const float3& ddy, UINT space) const {
  const BoundView* t = sampledTexture(textureReg, space);
  if (!t) return {0, 0, 0, 0};
  return Sampling(*t, view(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, samplerReg, space).sampler, halfConversionAvailable())
      .withGradients(coord, ddx, ddy);
}

SampledView::SampledView(const Bindings& bindings, UINT textureReg, UINT samplerReg, UINT space)
    : bindings_(bindings),
      textureReg_(textureReg),
      samplerReg_(samplerReg),
      space_(space),
      texture_(nullptr),
      sampler_(bindings.view(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, samplerReg, space).sampler),
      halfConversion_(halfConversionAvailable()) {
  const BoundView& t = bindings.view(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, textureReg, space);
  if (!sampleable(t)) return;
  texture_ = &t;
  const Sampling sampling(t, sampler_, halfConversion_);
  lod_ = sampling.resolved(0.0f);
  levelZero_ = sampling.levelZeroAt(lod_);
}

float4 SampledView::sample(float u, float v) const {
  if (!texture_) return bindings_.sample(textureReg_, samplerReg_, u, v, space_);
  const Sampling sampling(*texture_, sampler_, halfConversion_);
  return levelZero_ ? sampling.atLevelZero(u, v) : sampling.atResolved({u, v, 0.0f}, lod_);
}

void SampledView::sampleRow(const float* u, const float* v, size_t count, float4* out) const {
  if (!texture_ || !levelZero_) {
    for (size_t i = 0; i < count; ++i) out[i] = sample(u[i], v[i]);
    return;
  }
  Sampling(*texture_, sampler_, halfConversion_).rowAtLevelZero(u, v, count, out);
}

std::array<float4, 4> Bindings::sampleQuad(UINT textureReg, UINT samplerReg, const std::array<float3, 4>& quad,
                                           UINT space) const {
  float3 ddx, ddy;
  for (int k = 0; k < 3; ++k) {
    ddx[k] = quad[1][k] - quad[0][k];
    ddy[k] = quad[2][k] - quad[0][k];
  }
  std::array<float4, 4> out;
  for (int i = 0; i < 4; ++i) out[i] = sampleGrad(textureReg, samplerReg, quad[i], ddx, ddy, space);
  return out;
}

}  // namespace gpu
