/*
 * Converts a run of values of one type into pixels of a chosen format. convertRow finds the output
 * position and wraps the values in a source, which yields a grey or a colour per index. convertAny
 * writes the grey formats itself and hands the others to convertColour, which picks component type
 * and quantiser for writeColour. Integer values are ids and go through convertIds instead. Alpha
 * reaches only the four-component formats, and dithering only the 8-bit colour ones.
 */
#include "kutils/pixels/pixel_convert.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <limits>

namespace KUtils {
namespace {

// Each alpha component's share of a pixel's alpha.
constexpr float kThird = 0.33333334f;

template <class T>
void store(uint8_t* row, int32_t component, T value) {
  // Copying bytes works at an address not aligned for T, which a plain T assignment would need.
  std::memcpy(row + static_cast<size_t>(component) * sizeof(T), &value, sizeof(T));
}

// clamp(v, 0, 1) * 256, floored, at most 255; NaN gives 0.
uint8_t quantise8(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // v is below 1 here, so the product stays below 256 and the cast fits: 0.5 gives 128, 0.999
  // gives 255.
  return static_cast<uint8_t>(v * 256.0f);
}

uint16_t quantise16(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 65535;
  // The largest float below 1 gives just under 65536, so the cast cannot overflow.
  return static_cast<uint16_t>(v * 65536.0f);
}

// 256 * v + offset truncated toward zero, then clamped to 0..255; v itself
// is not clamped first. Comparing in float keeps NaN and huge values defined.
uint8_t dither8(float v, float offset) {
  const float f = 256.0f * v + offset;
  // Written as a negation so that NaN lands here too; values under 1 would truncate to 0 anyway.
  if (!(f >= 1.0f)) return 0;
  if (f >= 255.0f) return 255;
  return static_cast<uint8_t>(f);
}

// floor(v) as a signed integer; values beyond the range saturate, NaN is 0.
int32_t floorToInt32(float v) {
  if (std::isnan(v)) return 0;
  const float f = std::floor(v);
  if (f <= static_cast<float>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  // This is 2^31. The largest int32_t has no exact float and would round up to it, so every
  // smaller float can be cast.
  if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(f);
}

// Mean of the three alpha components, or fully opaque when no alphas are given.
float alphaOf(const Color* alphas, int32_t i) {
  if (!alphas) return 1.0f;
  return alphas[i].r * kThird + alphas[i].g * kThird + alphas[i].b * kThird;
}

// Maps -1..1 to 0..1, so 0 becomes mid grey; values outside are not clamped here.
float display(float c) { return c * 0.5f + 0.5f; }

// How a value type becomes grey and colour.
struct FloatSource {
  const float* values;
  float grey(int32_t i) const { return values[i]; }
  Color colour(int32_t i) const { return {values[i], values[i], values[i]}; }
};

struct VectorSource {
  const Vector* values;
  float grey(int32_t i) const { return (values[i].x + values[i].y + values[i].z) / 3.0f; }
  Color colour(int32_t i) const { return {values[i].x, values[i].y, values[i].z}; }
};

struct ColorSource {
  const Color* values;
  float grey(int32_t i) const { return (values[i].r + values[i].g + values[i].b) / 3.0f; }
  Color colour(int32_t i) const { return values[i]; }
};

struct DisplayVectorSource {
  const DisplayVector* values;
  float grey(int32_t i) const { return (display(values[i].x) + display(values[i].y) + display(values[i].z)) / 3.0f; }
  Color colour(int32_t i) const { return {display(values[i].x), display(values[i].y), display(values[i].z)}; }
};

struct Vector2Source {
  const Vector2* values;
  float grey(int32_t i) const { return (values[i].x + values[i].y) / 2.0f; }
  Color colour(int32_t i) const { return {values[i].x, values[i].y, 0.0f}; }
};

struct DisplayVector2Source {
  const DisplayVector2* values;
  // The blue component: 0 for integer formats, 0.5 for float formats.
  float blue;
  // The mean of display(x) and display(y) in one step: x = 1, y = 0 gives 0.75, as does (1 + 0.5)
  // / 2.
  float grey(int32_t i) const { return (values[i].x + values[i].y) * 0.25f + 0.5f; }
  Color colour(int32_t i) const { return {display(values[i].x), display(values[i].y), blue}; }
};

// The id colour: bit 3i + k of the id becomes bit 7 - i of component k, so
// neighbouring ids get clearly different colours; bits 24 and up are
// ignored. Components are the 8-bit numbers / 256.
struct IdSource {
  // There is no grey() here, so this source works with convertColour but not with convertAny.
  const int32_t* values;
  Color colour(int32_t i) const {
    // Unsigned, so that shifting a negative id brings in zeros instead of copies of the sign bit.
    const auto id = static_cast<uint32_t>(values[i]);
    uint32_t components[3] = {0, 0, 0};
    for (int bit = 0; bit < 24; ++bit) {
      // Id 9 has bits 0 and 3 set, both for component 0: 128 + 64 = 192, so red is 0.75.
      if ((id >> bit) & 1u) components[bit % 3] |= 1u << (7 - bit / 3);
    }
    // Dividing by 256 matches quantise8, which multiplies by 256 and so returns the same 8-bit
    // number.
    return {components[0] / 256.0f, components[1] / 256.0f, components[2] / 256.0f};
  }
};

// Writes colour (and alpha) components of type Component, each made by
// quantise(value, component index 0..3, pixel).
template <class Component, class Source, class Quantise>
void writeColour(const Source& source, const Color* alphas, uint8_t* out, int32_t count, bool withAlpha,
                 bool exchange, Quantise quantise) {
  const int32_t perPixel = withAlpha ? 4 : 3;
  // With exchange, red goes to slot 2 and blue to slot 0. The component index given to quantise
  // stays that of the colour, so a dither offset follows its component and not its slot.
  const int32_t red = exchange ? 2 : 0;
  for (int32_t i = 0; i < count; ++i) {
    const Color c = source.colour(i);
    const int32_t base = i * perPixel;
    store<Component>(out, base + red, quantise(c.r, 0, i));
    store<Component>(out, base + 1, quantise(c.g, 1, i));
    store<Component>(out, base + 2 - red, quantise(c.b, 2, i));
    if (withAlpha) store<Component>(out, base + 3, quantise(alphaOf(alphas, i), 3, i));
  }
}

template <class Source>
void convertColour(const Source& source, const Color* alphas, uint8_t* out, PixelFormat format, int32_t count,
                   bool exchange, const DitherTable* dither, int32_t x, int32_t y) {
  switch (format) {
    case PixelFormat::Rgb8:
    case PixelFormat::Rgba8: {
      const bool withAlpha = format == PixelFormat::Rgba8;
      if (dither) {
        // The mask takes y modulo kSize, which holds only while kSize is a power of two; the same
        // goes for x below.
        const float(*rowOffsets)[4] = dither->offsets + (y & (DitherTable::kSize - 1)) * DitherTable::kSize;
        writeColour<uint8_t>(source, alphas, out, count, withAlpha, exchange, [&](float v, int k, int32_t i) {
          // x is the position of the first pixel, so a row converted in several pieces keeps one
          // continuous pattern if each piece passes its own x.
          return dither8(v, rowOffsets[(x + i) & (DitherTable::kSize - 1)][k]);
        });
      } else {
        writeColour<uint8_t>(source, alphas, out, count, withAlpha, exchange,
                             [](float v, int, int32_t) { return quantise8(v); });
      }
      break;
    }
    case PixelFormat::Rgb16:
    case PixelFormat::Rgba16:
      writeColour<uint16_t>(source, alphas, out, count, format == PixelFormat::Rgba16, exchange,
                            [](float v, int, int32_t) { return quantise16(v); });
      break;
    case PixelFormat::RgbFloat:
    case PixelFormat::RgbaFloat:
      // Float components are stored as they are, without clamping, so values below 0 or above 1
      // survive.
      writeColour<float>(source, alphas, out, count, format == PixelFormat::RgbaFloat, exchange,
                         [](float v, int, int32_t) { return v; });
      break;
    // Formats without a case, such as RgbTwoByte, leave the destination untouched.
    default:
      break;
  }
}

template <class Source>
void convertAny(const Source& source, const Color* alphas, uint8_t* out, PixelFormat format, int32_t count,
                bool exchange, const DitherTable* dither, int32_t x, int32_t y) {
  switch (format) {
    case PixelFormat::Grey8:
      for (int32_t i = 0; i < count; ++i) out[i] = quantise8(source.grey(i));
      break;
    case PixelFormat::Grey16:
      for (int32_t i = 0; i < count; ++i) store<uint16_t>(out, i, quantise16(source.grey(i)));
      break;
    case PixelFormat::GreyInt32:
      // Takes the grey value itself, not scaled by a range: 2.7 gives 2 and -0.5 gives -1.
      for (int32_t i = 0; i < count; ++i) store<int32_t>(out, i, floorToInt32(source.grey(i)));
      break;
    case PixelFormat::GreyFloat:
      for (int32_t i = 0; i < count; ++i) store<float>(out, i, source.grey(i));
      break;
    default:
      convertColour(source, alphas, out, format, count, exchange, dither, x, y);
      break;
  }
}

// Grey formats take the id's low bits; colour formats its id colour.
void convertIds(const int32_t* values, const Color* alphas, uint8_t* out, PixelFormat format, int32_t count,
                bool exchange, const DitherTable* dither, int32_t x, int32_t y) {
  switch (format) {
    case PixelFormat::Grey8:
      // Keeps the id modulo 256, so 300 becomes 44 and ids that far apart share a grey.
      for (int32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(values[i]);
      break;
    case PixelFormat::Grey16:
      for (int32_t i = 0; i < count; ++i) store<uint16_t>(out, i, static_cast<uint16_t>(values[i]));
      break;
    case PixelFormat::GreyInt32:
      // The check keeps memcpy from getting null pointers for an empty row, or a negative count
      // turned into a huge size.
      if (count > 0) std::memcpy(out, values, static_cast<size_t>(count) * sizeof(int32_t));
      break;
    case PixelFormat::GreyFloat:
      // Ids beyond 2^24 in magnitude may be rounded, as a float has 24 bits of precision.
      for (int32_t i = 0; i < count; ++i) store<float>(out, i, static_cast<float>(values[i]));
      break;
    default:
      convertColour(IdSource{values}, alphas, out, format, count, exchange, dither, x, y);
      break;
  }
}

// The overloads choose the source from the value type; the format matters only for DisplayVector2,
// whose blue depends on it.
FloatSource sourceOf(const float* values, PixelFormat) { return {values}; }
ColorSource sourceOf(const Color* values, PixelFormat) { return {values}; }
VectorSource sourceOf(const Vector* values, PixelFormat) { return {values}; }
Vector2Source sourceOf(const Vector2* values, PixelFormat) { return {values}; }
DisplayVectorSource sourceOf(const DisplayVector* values, PixelFormat) { return {values}; }
DisplayVector2Source sourceOf(const DisplayVector2* values, PixelFormat format) {
  const bool floatFormat = format == PixelFormat::RgbFloat || format == PixelFormat::RgbaFloat;
  return {values, floatFormat ? 0.5f : 0.0f};
}

}  // namespace

// Size of a whole pixel, all components included; a value outside the enumeration gives 0.
int32_t bytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Grey8: return 1;
    case PixelFormat::Grey16:
    case PixelFormat::GreyTwoByte: return 2;
    case PixelFormat::GreyInt32:
    case PixelFormat::GreyFloat: return 4;
    case PixelFormat::Rgb8: return 3;
    case PixelFormat::Rgb16:
    case PixelFormat::RgbTwoByte: return 6;
    case PixelFormat::RgbFloat: return 12;
    case PixelFormat::Rgba8: return 4;
    case PixelFormat::Rgba16:
    case PixelFormat::RgbaTwoByte: return 8;
    case PixelFormat::RgbaFloat: return 16;
  }
  return 0;
}

template <class T>
void convertRow(const T* values, const Color* alphas, void* destination, PixelFormat format,
                int32_t destinationIndex, int32_t count, bool exchange, const DitherTable* dither, int32_t x,
                int32_t y) {
  // destinationIndex counts pixels, not bytes. Widening before the multiplication avoids int32_t
  // overflow: pixel 200000000 in RgbaFloat starts at byte 3200000000.
  uint8_t* out =
      static_cast<uint8_t*>(destination) + static_cast<std::ptrdiff_t>(destinationIndex) * bytesPerPixel(format);
  // Must be decided at compile time, since sourceOf has no overload for int32_t and the other
  // branch would not compile.
  if constexpr (std::is_same_v<T, int32_t>) {
    convertIds(values, alphas, out, format, count, exchange, dither, x, y);
  } else {
    convertAny(sourceOf(values, format), alphas, out, format, count, exchange, dither, x, y);
  }
}

// The template body is visible only in this file, so a value type can be used elsewhere only if it
// is instantiated here. A new type also needs a sourceOf overload.
template void convertRow(const int32_t*, const Color*, void*, PixelFormat, int32_t, int32_t, bool,
                         const DitherTable*, int32_t, int32_t);
template void convertRow(const float*, const Color*, void*, PixelFormat, int32_t, int32_t, bool,
                         const DitherTable*, int32_t, int32_t);
template void convertRow(const Color*, const Color*, void*, PixelFormat, int32_t, int32_t, bool,
                         const DitherTable*, int32_t, int32_t);
template void convertRow(const Vector*, const Color*, void*, PixelFormat, int32_t, int32_t, bool,
                         const DitherTable*, int32_t, int32_t);
template void convertRow(const Vector2*, const Color*, void*, PixelFormat, int32_t, int32_t, bool,
                         const DitherTable*, int32_t, int32_t);
template void convertRow(const DisplayVector*, const Color*, void*, PixelFormat, int32_t, int32_t, bool,
                         const DitherTable*, int32_t, int32_t);
template void convertRow(const DisplayVector2*, const Color*, void*, PixelFormat, int32_t, int32_t, bool,
                         const DitherTable*, int32_t, int32_t);

}  // namespace KUtils
