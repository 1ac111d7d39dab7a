#pragma once
// Per-pixel rules of the compaction of an in-memory image into a smaller
// pixel format: an opaque image drops its alpha, a grey one keeps one
// intensity. Integer rules work on the stored samples with the decoding and
// the destination's encoding folded into one constant; their rounding
// (operand order, fused or plain sums, clamps) is part of the result, so a
// compact copy reads back as its source did.

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "kutils/bitmaps/pixel_formats.h"

namespace KUtils::compact {

// One unit in the last place above the nearest floats to 256/(3·255),
// 65536/(3·65535) and 1/(3·65535).
inline constexpr float k8 = 0.33464056f;
inline constexpr float k16 = 0.33333844f;
inline constexpr float k64 = 5.0863409e-6f;
inline constexpr float ks = 0.335958f;        // 128/381
inline constexpr float ks1 = 0.0026246719f;   // 1/381
inline constexpr float a8 = 1.0039216f;       // 256/255
inline constexpr float a16 = 1.0000153f;      // 65536/65535
inline constexpr float s8 = 1.007874f;        // 128/127
inline constexpr float third = 0.33333334f;   // 1/3

inline float sumForm(float x0, float x1, float x2, float k) { return ((x0 + x1) + x2) * k; }
// Every addition fused with its product.
inline float fusedForm(float x0, float x1, float x2, float k) {
  float t = x0 * k;
  t = std::fma(x1, k, t);
  return std::fma(x2, k, t);
}

inline uint8_t u8Of(float v) { return static_cast<uint8_t>(pixel::clampInt(pixel::floorInt(v), 0, 255)); }
inline uint16_t u16Of(float v) { return static_cast<uint16_t>(pixel::clampInt(pixel::floorInt(v), 0, 65535)); }
inline int8_t s8Of(float v) { return static_cast<int8_t>(pixel::clampInt(pixel::floorInt(v), -127, 127)); }
inline float f(int32_t sample) { return static_cast<float>(sample); }

// ---- float formats --------------------------------------------------------

inline void convert(const AColorBmp& s, ColorBmp& d) {
  d.r = s.r;
  d.g = s.g;
  d.b = s.b;
}
template <class Src, class Dst>
  requires((std::is_same_v<Src, AColorBmp> || std::is_same_v<Src, ColorBmp>) &&
           (std::is_same_v<Dst, MonoFPBmp> || std::is_same_v<Dst, MonoFPBmpMaya>))
void convert(const Src& s, Dst& d) {
  d.v = ((s.r + s.g) + s.b) * third;
}
template <class Dst>
  requires(std::is_same_v<Dst, MonoHalfBmp> || std::is_same_v<Dst, MonoHalfBmpMaya>)
void convert(const HalfBmp& s, Dst& d) {
  d.v = Half(((s.r.toFloat() + s.g.toFloat()) + s.b.toFloat()) * third);
}

// ---- grey with alpha ------------------------------------------------------

template <class Dst>
  requires(std::is_same_v<Dst, MonoU16Bmp> || std::is_same_v<Dst, MonoU16BmpMaya>)
void convert(const MonoAlphaU16Bmp& s, Dst& d) {
  d.v = u16Of(fusedForm(f(s.v), f(s.v), f(s.v), k16));
}
template <class Dst>
  requires(std::is_same_v<Dst, MonoU8Bmp> || std::is_same_v<Dst, MonoU8BmpMaya>)
void convert(const MonoAlphaU8Bmp& s, Dst& d) {
  d.v = u8Of(fusedForm(f(s.v), f(s.v), f(s.v), k8));
}

// ---- 8-bit colour (c0, c1, c2 = b, g, r) ---------------------------------

inline void convert(const RGB24Bmp& s, MonoU8Bmp& d) { d.v = u8Of(sumForm(f(s.g), f(s.r), f(s.b), k8)); }
inline void convert(const RGB24BmpMaya& s, MonoU8BmpMaya& d) { d.v = u8Of(sumForm(f(s.g), f(s.r), f(s.b), k8)); }

template <class Dst>
  requires(std::is_same_v<Dst, MonoU8Bmp> || std::is_same_v<Dst, MonoU8BmpMaya>)
void convert(const RGB32Bmp& s, Dst& d) {
  d.v = u8Of(sumForm(f(s.r), f(s.g), f(s.b), k8));
}
inline void convert(const RGB32Bmp& s, MonoAlphaU8Bmp& d) {
  d.v = u8Of(sumForm(f(s.r), f(s.g), f(s.b), k8));
  d.a = u8Of(f(s.a) * a8);
}
template <class Dst>
  requires(std::is_same_v<Dst, RGB24Bmp> || std::is_same_v<Dst, RGB24BmpMaya>)
void convert(const RGB32Bmp& s, Dst& d) {
  auto sample = [](uint8_t c) { return static_cast<uint8_t>(std::floor(std::fmin(std::fmax(f(c) * a8, 0.0f), 255.0f))); };
  d.b = sample(s.b);
  d.g = sample(s.g);
  d.r = sample(s.r);
}

// ---- signed 8-bit colour --------------------------------------------------

// RGB24BmpSigned stores r, g, b; RGB32BmpSigned stores b, g, r, a.
inline void convert(const RGB24BmpSigned& s, MonoS8Bmp& d) { d.v = s8Of(fusedForm(f(s.g), f(s.r), f(s.b), ks)); }
inline void convert(const RGB24BmpMayaSigned& s, MonoS8BmpMaya& d) {
  d.v = s8Of(fusedForm(f(s.g), f(s.r), f(s.b), ks));
}
inline void convert(const RGB32BmpSigned& s, MonoS8Bmp& d) {
  float v = fusedForm(f(s.g), f(s.r), f(s.b), ks);
  v = std::fmin(std::fmax(v, -127.0f), 127.0f);
  d.v = static_cast<int8_t>(std::floor(v));
}
inline void convert(const RGB32BmpSigned& s, MonoS8BmpMaya& d) {
  d.v = s8Of(fusedForm(f(s.g), f(s.r), f(s.b), ks1) * 128.0f);
}
template <class Dst>
  requires(std::is_same_v<Dst, RGB24BmpSigned> || std::is_same_v<Dst, RGB24BmpMayaSigned>)
void convert(const RGB32BmpSigned& s, Dst& d) {
  d.r = s8Of(f(s.r) * s8);
  d.g = s8Of(f(s.g) * s8);
  d.b = s8Of(f(s.b) * s8);
}

// ---- 16-bit colour (r, g, b stored in that order) ------------------------

inline void convert(const RGB48Bmp& s, MonoU16Bmp& d) { d.v = u16Of(fusedForm(f(s.g), f(s.r), f(s.b), k16)); }
inline void convert(const RGB48BmpMaya& s, MonoU16BmpMaya& d) {
  d.v = u16Of(fusedForm(f(s.g), f(s.r), f(s.b), k16));
}
template <class Dst>
  requires(std::is_same_v<Dst, MonoU16Bmp> || std::is_same_v<Dst, MonoU16BmpMaya>)
void convert(const RGB64Bmp& s, Dst& d) {
  d.v = u16Of(sumForm(f(s.r), f(s.g), f(s.b), k64) * 65536.0f);
}
inline void convert(const RGB64Bmp& s, MonoAlphaU16Bmp& d) {
  d.v = u16Of(sumForm(f(s.r), f(s.g), f(s.b), k64) * 65536.0f);
  d.a = u16Of(f(s.a) * a16);
}
template <class Dst>
  requires(std::is_same_v<Dst, RGB48Bmp> || std::is_same_v<Dst, RGB48BmpMaya>)
void convert(const RGB64Bmp& s, Dst& d) {
  d.r = u16Of(f(s.r) * a16);
  d.g = u16Of(f(s.g) * a16);
  d.b = u16Of(f(s.b) * a16);
}

// The destination format of a compaction, or void when none applies: by the
// two pixel tests and the caller's Maya-alpha mode.
template <class Src>
struct Destinations {
  // opaque and grey, opaque only, grey only; each without and with Maya.
  using OpaqueGrey = void;
  using OpaqueGreyMaya = void;
  using Opaque = void;
  using OpaqueMaya = void;
  using Grey = void;
  using GreyMaya = void;
};
template <class OG, class OGM, class O, class OM, class G, class GM>
struct DestinationTable {
  using OpaqueGrey = OG;
  using OpaqueGreyMaya = OGM;
  using Opaque = O;
  using OpaqueMaya = OM;
  using Grey = G;
  using GreyMaya = GM;
};
template <>
struct Destinations<AColorBmp> : DestinationTable<MonoFPBmp, MonoFPBmpMaya, ColorBmp, void, void, void> {};
template <>
struct Destinations<ColorBmp> : DestinationTable<MonoFPBmp, MonoFPBmp, void, void, MonoFPBmp, MonoFPBmp> {};
template <>
struct Destinations<HalfBmp> : DestinationTable<MonoHalfBmp, MonoHalfBmpMaya, void, void, void, void> {};
template <>
struct Destinations<MonoAlphaU16Bmp> : DestinationTable<MonoU16Bmp, MonoU16BmpMaya, MonoU16Bmp, MonoU16BmpMaya, void, void> {};
template <>
struct Destinations<MonoAlphaU8Bmp> : DestinationTable<MonoU8Bmp, MonoU8BmpMaya, MonoU8Bmp, MonoU8BmpMaya, void, void> {};
template <>
struct Destinations<RGB24Bmp> : DestinationTable<MonoU8Bmp, MonoU8Bmp, void, void, MonoU8Bmp, MonoU8Bmp> {};
template <>
struct Destinations<RGB24BmpMaya>
    : DestinationTable<MonoU8BmpMaya, MonoU8BmpMaya, void, void, MonoU8BmpMaya, MonoU8BmpMaya> {};
template <>
struct Destinations<RGB24BmpMayaSigned>
    : DestinationTable<MonoS8BmpMaya, MonoS8BmpMaya, void, void, MonoS8BmpMaya, MonoS8BmpMaya> {};
template <>
struct Destinations<RGB24BmpSigned> : DestinationTable<MonoS8Bmp, MonoS8Bmp, void, void, MonoS8Bmp, MonoS8Bmp> {};
template <>
struct Destinations<RGB32Bmp>
    : DestinationTable<MonoU8Bmp, MonoU8BmpMaya, RGB24Bmp, RGB24BmpMaya, MonoAlphaU8Bmp, MonoAlphaU8Bmp> {};
template <>
struct Destinations<RGB32BmpSigned>
    : DestinationTable<MonoS8Bmp, MonoS8BmpMaya, RGB24BmpSigned, RGB24BmpMayaSigned, void, void> {};
template <>
struct Destinations<RGB48Bmp> : DestinationTable<MonoU16Bmp, MonoU16Bmp, void, void, MonoU16Bmp, MonoU16Bmp> {};
template <>
struct Destinations<RGB48BmpMaya>
    : DestinationTable<MonoU16BmpMaya, MonoU16BmpMaya, void, void, MonoU16BmpMaya, MonoU16BmpMaya> {};
template <>
struct Destinations<RGB64Bmp>
    : DestinationTable<MonoU16Bmp, MonoU16BmpMaya, RGB48Bmp, RGB48BmpMaya, MonoAlphaU16Bmp, MonoAlphaU16Bmp> {};

}  // namespace KUtils::compact
