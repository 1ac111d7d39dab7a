#pragma once
// The stored pixel formats of the image buffers. Every format is a plain
// value type with the byte layout the image readers copy rows into, plus its
// traits: the native (channels, bits, sample type) triple, whether it is a
// Maya variant (alpha derived from the colour), how colour correction treats
// it, its encoder from a float colour and its decoding back to one.
//
// Encoders floor and saturate; decoders multiply by the single-precision
// reciprocals of the full-scale values.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kutils/bitmaps/half.h"
#include "kutils/colour/color.h"

namespace KUtils {

// The sample type of ImgBuffer::isNativeFormat.
enum SampleType : int32_t { kSampleUnsigned = 0, kSampleSigned = 1, kSampleFloat = 2, kSampleDouble = 3 };

// How a colour corrector treats a format: float formats are corrected once
// in place after loading; the others on every read, directly or through a
// table over all 8-bit (kind 1) or 16-bit (kind 2) sample values.
enum class Correction { Float, Direct, Table8, Table16 };

namespace pixel {

inline constexpr float kInv255 = 0.003921569f;
inline constexpr float kInv65535 = 1.5259022e-5f;
inline constexpr float kInv127 = 0.007874016f;
inline constexpr float kInv32767 = 3.0518509e-5f;
inline constexpr float kGrey8 = 85.333336f;
inline constexpr float kGrey16 = 21845.334f;
inline constexpr float kGreyS8 = 42.666668f;
inline constexpr float kThird = 0.33333334f;

// The largest integer not above v, saturated to the 32-bit range; a NaN gives
// the most negative value, which the clamp after it turns into its lower bound.
inline int32_t floorInt(float v) {
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (!(v >= -2147483648.0f)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::floor(v));
}

inline int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// floor(min(max(256x, 0), 255)): limited before the floor, NaN gives 0.
inline uint8_t q8(float x) {
  float v = x * 256.0f;
  if (!(v > 0.0f)) v = 0.0f;
  if (v > 255.0f) v = 255.0f;
  return static_cast<uint8_t>(v);
}
inline int8_t s8(float x) { return static_cast<int8_t>(clampInt(floorInt(x * 128.0f), -127, 127)); }
inline uint16_t u16(float x) { return static_cast<uint16_t>(clampInt(floorInt(x * 65536.0f), 0, 65535)); }
inline int16_t s16(float x) { return static_cast<int16_t>(clampInt(floorInt(x * 32768.0f), -32767, 32767)); }

inline float sum(const AColor& c) { return (c.color.r + c.color.g) + c.color.b; }
inline float lum(float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; }
inline AColor rgba(float r, float g, float b, float a) { return AColor{{r, g, b}, a}; }
inline AColor grey(float m, float a) { return AColor{{m, m, m}, a}; }
inline AColor withLum(float r, float g, float b) { return AColor{{r, g, b}, lum(r, g, b)}; }

}  // namespace pixel

// Samples of the generic families: how one component is encoded and what
// decoding multiplies it by.
struct SampleU8 {
  using Stored = uint8_t;
  static constexpr int32_t bits = 8, type = kSampleUnsigned;
  static Stored encode(float x) { return pixel::q8(x); }
  static float decode(Stored s) { return static_cast<float>(s) * pixel::kInv255; }
};
struct SampleS8 {
  using Stored = int8_t;
  static constexpr int32_t bits = 8, type = kSampleSigned;
  static Stored encode(float x) { return pixel::s8(x); }
  static float decode(Stored s) { return static_cast<float>(s) * pixel::kInv127; }
};
struct SampleU16 {
  using Stored = uint16_t;
  static constexpr int32_t bits = 16, type = kSampleUnsigned;
  static Stored encode(float x) { return pixel::u16(x); }
  static float decode(Stored s) { return static_cast<float>(s) * pixel::kInv65535; }
};
struct SampleS16 {
  using Stored = int16_t;
  static constexpr int32_t bits = 16, type = kSampleSigned;
  static Stored encode(float x) { return pixel::s16(x); }
  static float decode(Stored s) { return static_cast<float>(s) * pixel::kInv32767; }
};
struct SampleF16 {
  using Stored = Half;
  static constexpr int32_t bits = 16, type = kSampleFloat;
  static Stored encode(float x) { return Half(x); }
  static float decode(Stored s) { return s.toFloat(); }
};
struct SampleF32 {
  using Stored = float;
  static constexpr int32_t bits = 32, type = kSampleFloat;
  static Stored encode(float x) { return x; }
  static float decode(Stored s) { return s; }
};

// Grey samples: the encoding of the channel sum (r + g) + b.
struct GreyU8 : SampleU8 {
  static Stored fromSum(float m) { return static_cast<Stored>(pixel::clampInt(pixel::floorInt(m * pixel::kGrey8), 0, 255)); }
  static constexpr Correction correction = Correction::Table8;
};
struct GreyU16 : SampleU16 {
  static Stored fromSum(float m) { return static_cast<Stored>(pixel::clampInt(pixel::floorInt(m * pixel::kGrey16), 0, 65535)); }
  static constexpr Correction correction = Correction::Direct;
};
struct GreyS8 : SampleS8 {
  static Stored fromSum(float m) { return static_cast<Stored>(pixel::clampInt(pixel::floorInt(m * pixel::kGreyS8), -127, 127)); }
  static constexpr Correction correction = Correction::Direct;
};
struct GreyF16 : SampleF16 {
  static Stored fromSum(float m) { return Half(m * pixel::kThird); }
  static constexpr Correction correction = Correction::Direct;
};
struct GreyF32 : SampleF32 {
  static Stored fromSum(float m) { return m * pixel::kThird; }
  static constexpr Correction correction = Correction::Float;
};

// One grey sample. The Maya variant decodes alpha as the grey itself.
template <class S, bool Maya>
struct MonoBmpT {
  typename S::Stored v;

  static constexpr int32_t channels = 1, bits = S::bits, sampleType = S::type;
  static constexpr bool maya = Maya;
  static constexpr Correction correction = S::correction;

  static void fromAColor(MonoBmpT& out, const AColor& c) { out.v = S::fromSum(pixel::sum(c)); }
  static AColor decode(const MonoBmpT& p) {
    const float m = S::decode(p.v);
    return pixel::grey(m, Maya ? m : 1.0f);
  }
  static AColor decodeTable(const MonoBmpT& p, const float* lut) {
    const float m = lut[p.v];
    return pixel::grey(m, Maya ? m : 1.0f);
  }
};

// The signed grey format with no Maya alpha accumulates the sum with fused
// multiply-adds and limits it in floating point (NaN gives -127) before the
// floor; its Maya twin floors the plain sum.
struct MonoS8Bmp : MonoBmpT<GreyS8, false> {
  static void fromAColor(MonoS8Bmp& out, const AColor& c) {
    float s = pixel::kGreyS8 * c.color.r;
    s = std::fma(pixel::kGreyS8, c.color.g, s);
    s = std::fma(pixel::kGreyS8, c.color.b, s);
    if (!(s >= -127.0f)) s = -127.0f;
    if (s > 127.0f) s = 127.0f;
    out.v = static_cast<int8_t>(std::floor(s));
  }
};

using MonoFPBmp = MonoBmpT<GreyF32, false>;
using MonoFPBmpMaya = MonoBmpT<GreyF32, true>;
using MonoHalfBmp = MonoBmpT<GreyF16, false>;
using MonoHalfBmpMaya = MonoBmpT<GreyF16, true>;
using MonoS8BmpMaya = MonoBmpT<GreyS8, true>;
using MonoU16Bmp = MonoBmpT<GreyU16, false>;
using MonoU16BmpMaya = MonoBmpT<GreyU16, true>;
using MonoU8Bmp = MonoBmpT<GreyU8, false>;
using MonoU8BmpMaya = MonoBmpT<GreyU8, true>;

// Grey with a separate alpha sample.
template <class S>
struct MonoAlphaBmpT {
  typename S::Stored v;
  typename S::Stored a;

  static constexpr int32_t channels = 2, bits = S::bits, sampleType = S::type;
  static constexpr bool maya = false;
  static constexpr Correction correction = Correction::Direct;

  static void fromAColor(MonoAlphaBmpT& out, const AColor& c) {
    out.v = S::fromSum(pixel::sum(c));
    out.a = S::encode(c.alpha);
  }
  static AColor decode(const MonoAlphaBmpT& p) { return pixel::grey(S::decode(p.v), S::decode(p.a)); }
};

// The 8-bit alpha is floor(256a) clamped, like the grey, rather than the
// colour formats' saturate-then-floor; for finite values the two agree.
struct AlphaGreyU8 : GreyU8 {
  static Stored encode(float x) { return static_cast<Stored>(pixel::clampInt(pixel::floorInt(x * 256.0f), 0, 255)); }
};
using MonoAlphaU8Bmp = MonoAlphaBmpT<AlphaGreyU8>;
using MonoAlphaU16Bmp = MonoAlphaBmpT<GreyU16>;

// Three colour samples, red first.
template <class S, bool Maya, Correction C>
struct RGBBmpT {
  typename S::Stored r, g, b;

  static constexpr int32_t channels = 3, bits = S::bits, sampleType = S::type;
  static constexpr bool maya = Maya;
  static constexpr Correction correction = C;

  static void fromAColor(RGBBmpT& out, const AColor& c) {
    out.r = S::encode(c.color.r);
    out.g = S::encode(c.color.g);
    out.b = S::encode(c.color.b);
  }
  static AColor decode(const RGBBmpT& p) {
    const float r = S::decode(p.r), g = S::decode(p.g), b = S::decode(p.b);
    return Maya ? pixel::withLum(r, g, b) : pixel::rgba(r, g, b, 1.0f);
  }
};

using RGB24BmpSigned = RGBBmpT<SampleS8, false, Correction::Direct>;
using RGB24BmpMayaSigned = RGBBmpT<SampleS8, true, Correction::Direct>;
using RGB48Bmp = RGBBmpT<SampleU16, false, Correction::Direct>;
using RGB48BmpMaya = RGBBmpT<SampleU16, true, Correction::Direct>;
using ColorBmp = RGBBmpT<SampleF32, false, Correction::Float>;

// Unsigned 8-bit colour, stored blue first.
template <bool Maya>
struct RGB24BmpT {
  uint8_t b, g, r;

  static constexpr int32_t channels = 3, bits = 8, sampleType = kSampleUnsigned;
  static constexpr bool maya = Maya;
  static constexpr Correction correction = Correction::Table8;

  static void fromAColor(RGB24BmpT& out, const AColor& c) {
    out.r = pixel::q8(c.color.r);
    out.g = pixel::q8(c.color.g);
    out.b = pixel::q8(c.color.b);
  }
  static AColor decode(const RGB24BmpT& p) { return fromSamples(SampleU8::decode(p.r), SampleU8::decode(p.g), SampleU8::decode(p.b)); }
  static AColor decodeTable(const RGB24BmpT& p, const float* lut) { return fromSamples(lut[p.r], lut[p.g], lut[p.b]); }

 private:
  static AColor fromSamples(float r, float g, float b) { return Maya ? pixel::withLum(r, g, b) : pixel::rgba(r, g, b, 1.0f); }
};
using RGB24Bmp = RGB24BmpT<false>;
using RGB24BmpMaya = RGB24BmpT<true>;

// Four samples with alpha. 8-bit formats keep the byte order B, G, R, A (one
// little-endian word A<<24 | R<<16 | G<<8 | B); wider ones store R first.
template <class S, bool Bgra, Correction C>
struct RGBABmpT;

template <class S, Correction C>
struct RGBABmpT<S, true, C> {
  typename S::Stored b, g, r, a;
  static constexpr bool bgra = true;
};
template <class S, Correction C>
struct RGBABmpT<S, false, C> {
  typename S::Stored r, g, b, a;
  static constexpr bool bgra = false;
};

template <class S, bool Bgra, Correction C>
struct RGBABmp : RGBABmpT<S, Bgra, C> {
  static constexpr int32_t channels = 4, bits = S::bits, sampleType = S::type;
  static constexpr bool maya = false;
  static constexpr Correction correction = C;

  static void fromAColor(RGBABmp& out, const AColor& c) {
    out.r = S::encode(c.color.r);
    out.g = S::encode(c.color.g);
    out.b = S::encode(c.color.b);
    out.a = S::encode(c.alpha);
  }
  static AColor decode(const RGBABmp& p) { return pixel::rgba(S::decode(p.r), S::decode(p.g), S::decode(p.b), S::decode(p.a)); }
  // Alpha is never looked up in the transfer table.
  static AColor decodeTable(const RGBABmp& p, const float* lut) { return pixel::rgba(lut[p.r], lut[p.g], lut[p.b], S::decode(p.a)); }
};

using RGB32Bmp = RGBABmp<SampleU8, true, Correction::Table8>;
using RGB32BmpSigned = RGBABmp<SampleS8, true, Correction::Direct>;
using RGB64Bmp = RGBABmp<SampleU16, false, Correction::Table16>;
using RGB64BmpSigned = RGBABmp<SampleS16, false, Correction::Direct>;
using HalfBmp = RGBABmp<SampleF16, false, Correction::Direct>;
using AColorBmp = RGBABmp<SampleF32, false, Correction::Float>;

// Red and green floats.
struct Float2Bmp {
  float r, g;

  static constexpr int32_t channels = 2, bits = 32, sampleType = kSampleFloat;
  static constexpr bool maya = false;
  static constexpr Correction correction = Correction::Direct;

  static void fromAColor(Float2Bmp& out, const AColor& c) {
    out.r = c.color.r;
    out.g = c.color.g;
  }
  static AColor decode(const Float2Bmp& p) { return pixel::rgba(p.r, p.g, 0.0f, 1.0f); }
};

// Radiance shared-exponent colour. Maya variant: a zero word decodes with
// alpha 0 and others with the luminance as alpha; otherwise alpha is 1.
template <int Maya>
struct RGBE32Bmp {
  uint8_t r, g, b, e;

  // Readers never copy RGBE rows natively.
  static constexpr int32_t channels = -1, bits = -1, sampleType = kSampleFloat;
  static constexpr bool maya = Maya != 0;
  static constexpr Correction correction = Correction::Float;

  static void fromAColor(RGBE32Bmp& out, const AColor& c) {
    const float m = std::max(std::max(c.color.r, c.color.g), c.color.b);
    if (!(m >= 1e-32f)) {
      out = RGBE32Bmp{0, 0, 0, 0};
      return;
    }
    int e = 0;
    const float f = std::frexp(m, &e);
    const float scale = f * 256.0f / m;
    out.r = mantissa(c.color.r * scale);
    out.g = mantissa(c.color.g * scale);
    out.b = mantissa(c.color.b * scale);
    out.e = static_cast<uint8_t>(std::clamp(e + 128, 0, 255));
  }
  static AColor decode(const RGBE32Bmp& p) {
    if (p.e == 0) return pixel::rgba(0.0f, 0.0f, 0.0f, maya ? 0.0f : 1.0f);
    const float s = std::ldexp(1.0f, static_cast<int>(p.e) - 136);
    const float r = p.r * s, g = p.g * s, b = p.b * s;
    return maya ? pixel::withLum(r, g, b) : pixel::rgba(r, g, b, 1.0f);
  }

 private:
  // Truncated; a negative component (never encoded by the readers) stores 0.
  static uint8_t mantissa(float v) { return v > 0.0f ? static_cast<uint8_t>(std::min(v, 255.0f)) : 0; }
};

// The double-precision colour of the summed-area tables.
template <class T>
struct IColorT {
  T r, g, b, a;

  static constexpr int32_t channels = 4, bits = 64, sampleType = kSampleDouble;
  static constexpr bool maya = false;
  static constexpr Correction correction = Correction::Float;

  static void fromAColor(IColorT& out, const AColor& c) { out = IColorT{c.color.r, c.color.g, c.color.b, c.alpha}; }
  static AColor decode(const IColorT& p) {
    return pixel::rgba(static_cast<float>(p.r), static_cast<float>(p.g), static_cast<float>(p.b), static_cast<float>(p.a));
  }
};

static_assert(sizeof(RGBE32Bmp<0>) == 4 && sizeof(AColorBmp) == 16 && sizeof(ColorBmp) == 12);
static_assert(sizeof(Float2Bmp) == 8 && sizeof(HalfBmp) == 8 && sizeof(MonoAlphaU16Bmp) == 4);
static_assert(sizeof(MonoAlphaU8Bmp) == 2 && sizeof(MonoFPBmp) == 4 && sizeof(MonoHalfBmp) == 2);
static_assert(sizeof(MonoS8Bmp) == 1 && sizeof(MonoU16Bmp) == 2 && sizeof(MonoU8Bmp) == 1);
static_assert(sizeof(RGB24Bmp) == 3 && sizeof(RGB24BmpSigned) == 3 && sizeof(RGB32Bmp) == 4);
static_assert(sizeof(RGB48Bmp) == 6 && sizeof(RGB64Bmp) == 8 && sizeof(IColorT<double>) == 32);

// Calls f.template operator()<T>(name) for each of the 28 stored formats in
// the fixed order in which code over formats is instantiated.
template <class F>
void forEachPixelFormat(F&& f) {
  f.template operator()<RGBE32Bmp<1>>("RGBE32BmpMaya");
  f.template operator()<RGBE32Bmp<0>>("RGBE32Bmp");
  f.template operator()<AColorBmp>("AColorBmp");
  f.template operator()<ColorBmp>("ColorBmp");
  f.template operator()<Float2Bmp>("Float2Bmp");
  f.template operator()<HalfBmp>("HalfBmp");
  f.template operator()<MonoAlphaU16Bmp>("MonoAlphaU16Bmp");
  f.template operator()<MonoAlphaU8Bmp>("MonoAlphaU8Bmp");
  f.template operator()<MonoFPBmp>("MonoFPBmp");
  f.template operator()<MonoFPBmpMaya>("MonoFPBmpMaya");
  f.template operator()<MonoHalfBmp>("MonoHalfBmp");
  f.template operator()<MonoHalfBmpMaya>("MonoHalfBmpMaya");
  f.template operator()<MonoS8Bmp>("MonoS8Bmp");
  f.template operator()<MonoS8BmpMaya>("MonoS8BmpMaya");
  f.template operator()<MonoU16Bmp>("MonoU16Bmp");
  f.template operator()<MonoU16BmpMaya>("MonoU16BmpMaya");
  f.template operator()<MonoU8Bmp>("MonoU8Bmp");
  f.template operator()<MonoU8BmpMaya>("MonoU8BmpMaya");
  f.template operator()<RGB24Bmp>("RGB24Bmp");
  f.template operator()<RGB24BmpMaya>("RGB24BmpMaya");
  f.template operator()<RGB24BmpMayaSigned>("RGB24BmpMayaSigned");
  f.template operator()<RGB24BmpSigned>("RGB24BmpSigned");
  f.template operator()<RGB32Bmp>("RGB32Bmp");
  f.template operator()<RGB32BmpSigned>("RGB32BmpSigned");
  f.template operator()<RGB48Bmp>("RGB48Bmp");
  f.template operator()<RGB48BmpMaya>("RGB48BmpMaya");
  f.template operator()<RGB64Bmp>("RGB64Bmp");
  f.template operator()<RGB64BmpSigned>("RGB64BmpSigned");
}

}  // namespace KUtils
