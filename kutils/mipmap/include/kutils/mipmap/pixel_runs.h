#pragma once
// Runs of stored pixels to float colours, the factor that brings the
// integer formats' filtered results to the 0..1 scale, and the encoding of
// averaged colours into the levels that mip building writes.
//
// A run without colour correction comes out in stored units (an 8-bit 200
// reads 200, a missing alpha the format's full scale); the lookups scale
// the filtered result once instead of every tap.

#include <climits>
#include <cmath>
#include <cstdint>

#include "kutils/bitmaps/pixel_formats.h"
#include "kutils/bitmaps/transfer_function.h"
#include "kutils/colour/color.h"

namespace KUtils {

// Float to int by truncation, as the processor converts: NaN and values out
// of the 32-bit range give the most negative int.
inline int32_t truncToInt(float v) {
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT_MIN;
  return static_cast<int32_t>(v);
}
inline int32_t truncToInt(double v) {
  if (!(v >= -2147483648.0 && v < 2147483648.0)) return INT_MIN;
  return static_cast<int32_t>(v);
}
// The largest integer not above v: truncated, minus 1 when that is above v.
template <class F>
inline int32_t floorToInt(F v) {
  const int32_t t = truncToInt(v);
  return static_cast<F>(t) > v ? t - 1 : t;
}

namespace pixelruns {

template <class S>
inline constexpr float kFullScale = S::type == kSampleFloat ? 1.0f
                                    : S::bits == 8          ? (S::type == kSampleSigned ? 127.0f : 255.0f)
                                                            : (S::type == kSampleSigned ? 32767.0f : 65535.0f);

// One sample in stored units: integers as they are, floats decoded.
template <class S>
inline float units(typename S::Stored s) {
  if constexpr (S::type == kSampleFloat) {
    return S::decode(s);
  } else {
    return static_cast<float>(s);
  }
}

}  // namespace pixelruns

// The colour of one pixel in stored units.
template <class S, bool Maya>
inline AColor storedUnits(const MonoBmpT<S, Maya>& p) {
  const float m = pixelruns::units<S>(p.v);
  return pixel::grey(m, Maya ? m : pixelruns::kFullScale<S>);
}
template <class S>
inline AColor storedUnits(const MonoAlphaBmpT<S>& p) {
  return pixel::grey(pixelruns::units<S>(p.v), pixelruns::units<S>(p.a));
}
template <class S, bool Maya, Correction C>
inline AColor storedUnits(const RGBBmpT<S, Maya, C>& p) {
  const float r = pixelruns::units<S>(p.r), g = pixelruns::units<S>(p.g), b = pixelruns::units<S>(p.b);
  return Maya ? pixel::withLum(r, g, b) : pixel::rgba(r, g, b, pixelruns::kFullScale<S>);
}
template <bool Maya>
inline AColor storedUnits(const RGB24BmpT<Maya>& p) {
  const float r = p.r, g = p.g, b = p.b;
  return Maya ? pixel::withLum(r, g, b) : pixel::rgba(r, g, b, 255.0f);
}
template <class S, bool Bgra, Correction C>
inline AColor storedUnits(const RGBABmp<S, Bgra, C>& p) {
  return pixel::rgba(pixelruns::units<S>(p.r), pixelruns::units<S>(p.g), pixelruns::units<S>(p.b),
                     pixelruns::units<S>(p.a));
}
inline AColor storedUnits(const Float2Bmp& p) { return Float2Bmp::decode(p); }
template <int Maya>
inline AColor storedUnits(const RGBE32Bmp<Maya>& p) {
  return RGBE32Bmp<Maya>::decode(p);
}

// `count` consecutive pixels to colours: stored units without correction,
// the transfer's table or the transfer itself with it (then normalised, as
// the corrector's single-pixel conversion answers).
template <class T>
void toAColors(const BmpColorCorrector<T>& corrector, const T* pixels, AColor* out, int32_t count) {
  if (!corrector.enabled()) {
    for (int32_t i = 0; i < count; ++i) out[i] = storedUnits(pixels[i]);
    return;
  }
  if constexpr (BmpColorCorrector<T>::kLutKind != 0) {
    if (const float* lut = corrector.lut()) {
      for (int32_t i = 0; i < count; ++i) out[i] = T::decodeTable(pixels[i], lut);
      return;
    }
  }
  for (int32_t i = 0; i < count; ++i) out[i] = T::decode(pixels[i]);
  corrector.transfer()->apply(out, count);
}

// What the one-level lookups do to an integer format's filtered result:
// without correction multiply by the reciprocal of the full scale, then
// clamp to [0, 1] (or [-1, 1] when signed). Float formats pass unchanged.
template <class T>
struct ResultScale {
  static constexpr bool integer = T::sampleType == kSampleUnsigned || T::sampleType == kSampleSigned;
  static constexpr bool isSigned = T::sampleType == kSampleSigned;
  static constexpr float factor = !integer ? 1.0f
                                  : T::bits == 8 ? (isSigned ? pixel::kInv127 : pixel::kInv255)
                                                 : (isSigned ? pixel::kInv32767 : pixel::kInv65535);

  static AColor apply(AColor c, bool corrected) {
    if constexpr (integer) {
      if (!corrected) {
        c.color.r *= factor;
        c.color.g *= factor;
        c.color.b *= factor;
        c.alpha *= factor;
      }
      const float lo = isSigned ? -1.0f : 0.0f;
      c.color.r = clamp(c.color.r, lo);
      c.color.g = clamp(c.color.g, lo);
      c.color.b = clamp(c.color.b, lo);
      c.alpha = clamp(c.alpha, lo);
    } else {
      (void)corrected;
    }
    return c;
  }

 private:
  static float clamp(float x, float lo) { return x < lo ? lo : (x > 1.0f ? 1.0f : x); }
};

namespace levelencode {

// The grey value s = r·K, then s = g·K + s and s = b·K + s, the last two
// fused.
inline float mono(const AColor& c, float k) {
  float s = c.color.r * k;
  s = std::fma(c.color.g, k, s);
  return std::fma(c.color.b, k, s);
}
inline int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

template <class S>
inline typename S::Stored monoSample(const AColor& c) {
  if constexpr (S::type == kSampleFloat) {
    return typename S::Stored(mono(c, pixel::kThird));
  } else if constexpr (S::bits == 8 && S::type == kSampleSigned) {
    return static_cast<typename S::Stored>(clampInt(floorToInt(mono(c, pixel::kGreyS8)), -127, 127));
  } else if constexpr (S::bits == 8) {
    return static_cast<typename S::Stored>(clampInt(floorToInt(mono(c, pixel::kGrey8)), 0, 255));
  } else {
    return static_cast<typename S::Stored>(clampInt(floorToInt(mono(c, pixel::kGrey16)), 0, 65535));
  }
}

}  // namespace levelencode

// An averaged colour into one pixel of a built level. The grey formats sum
// the channels with fused steps; the others store as they are written.
template <class T>
inline void encodeLevelPixel(T& out, const AColor& c) {
  T::fromAColor(out, c);
}
template <class S, bool Maya>
inline void encodeLevelPixel(MonoBmpT<S, Maya>& out, const AColor& c) {
  out.v = levelencode::monoSample<S>(c);
}
template <class S>
inline void encodeLevelPixel(MonoAlphaBmpT<S>& out, const AColor& c) {
  out.v = levelencode::monoSample<S>(c);
  const int32_t full = S::bits == 8 ? 255 : 65535;
  out.a = static_cast<typename S::Stored>(
      levelencode::clampInt(floorToInt(c.alpha * (S::bits == 8 ? 256.0f : 65536.0f)), 0, full));
}

}  // namespace KUtils
