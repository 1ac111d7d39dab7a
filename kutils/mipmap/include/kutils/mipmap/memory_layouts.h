#pragma once
// The caller's pixel layouts that in-memory buffers load from: layout 0 is
// an array of stored pixels of the buffer's format; any other layout is a
// pair {colours, alphas} where formats that can hold an alpha of their own
// (stored, or a Maya format's) take it from the alphas, and the others
// read the colours as stored pixels and ignore the alphas.

#include <cstdint>

#include "kutils/bitmaps/pixel_formats.h"
#include "kutils/colour/color.h"
#include "kutils/mipmap/format_names.h"

namespace KUtils {

// The pair of a non-zero layout.
struct ColourAlphaPixels {
  const void* colours;
  // One alpha for every pixel (layout 1) or one per pixel (other layouts);
  // null for opaque.
  const void* alphas;
};

namespace memorylayout {

template <class S, bool M>
S sampleOf(const MonoBmpT<S, M>&);
template <class S>
S sampleOf(const MonoAlphaBmpT<S>&);
template <class S, bool M, Correction C>
S sampleOf(const RGBBmpT<S, M, C>&);
template <bool M>
SampleU8 sampleOf(const RGB24BmpT<M>&);
template <class S, bool B, Correction C>
S sampleOf(const RGBABmp<S, B, C>&);

struct FloatRGB {
  float r, g, b;
};
struct BytesRGB {
  uint8_t r, g, b;
};

}  // namespace memorylayout

// Formats that take the alphas of a non-zero layout.
template <class T>
inline constexpr bool kTakesSeparateAlpha = (kStoredAlpha<T> || T::maya) && T::channels > 0;

// How a colour element of a non-zero layout reads: a stored pixel, except
// where the element is smaller than one.
template <class T>
struct ColourElement {
  using Type = T;
  static Color colour(const T& p) { return T::decode(p).color; }
};
template <>
struct ColourElement<AColorBmp> {
  using Type = memorylayout::FloatRGB;
  static Color colour(const Type& p) { return Color{p.r, p.g, p.b}; }
};
template <class S>
struct ColourElement<MonoAlphaBmpT<S>> {
  using Type = typename S::Stored;
  static Color colour(const Type& v) {
    const float m = S::decode(v);
    return Color{m, m, m};
  }
};
template <>
struct ColourElement<RGB24BmpMaya> {
  using Type = memorylayout::BytesRGB;
  static Color colour(const Type& p) {
    return Color{SampleU8::decode(p.r), SampleU8::decode(p.g), SampleU8::decode(p.b)};
  }
};

// Pixel i of a layout as a float colour.
template <class T>
AColor layoutPixel(const void* source, int32_t layout, int64_t i) {
  if (layout == 0) return T::decode(static_cast<const T*>(source)[i]);
  const auto& pair = *static_cast<const ColourAlphaPixels*>(source);
  if constexpr (kTakesSeparateAlpha<T>) {
    using Sample = decltype(memorylayout::sampleOf(std::declval<T>()));
    using Element = ColourElement<T>;
    const Color c = Element::colour(static_cast<const typename Element::Type*>(pair.colours)[i]);
    const auto* alphas = static_cast<const typename Sample::Stored*>(pair.alphas);
    const float a = alphas ? Sample::decode(alphas[layout == 1 ? 0 : i]) : 1.0f;
    return AColor{c, a};
  } else {
    return T::decode(static_cast<const T*>(pair.colours)[i]);
  }
}

}  // namespace KUtils
