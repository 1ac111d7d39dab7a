#pragma once
// The format texts of the buffers' class names. The two 8-bit four-channel
// formats read "RBG": log readers match the texts as they have always been.

#include <cstdint>

#include "kutils/bitmaps/pixel_formats.h"

namespace KUtils {

template <class T>
inline constexpr const char* kFormatText = nullptr;

template <> inline constexpr const char* kFormatText<RGBE32Bmp<1>> = "RGBE32BmpMaya";
template <> inline constexpr const char* kFormatText<RGBE32Bmp<0>> = "RGBE32Bmp";
template <> inline constexpr const char* kFormatText<AColorBmp> = "AColorBmp";
template <> inline constexpr const char* kFormatText<ColorBmp> = "ColorBmp";
template <> inline constexpr const char* kFormatText<Float2Bmp> = "Float2Bmp";
template <> inline constexpr const char* kFormatText<HalfBmp> = "HalfBmp";
template <> inline constexpr const char* kFormatText<MonoAlphaU16Bmp> = "MonoAlphaU16Bmp";
template <> inline constexpr const char* kFormatText<MonoAlphaU8Bmp> = "MonoAlphaU8Bmp";
template <> inline constexpr const char* kFormatText<MonoFPBmp> = "MonoFPBmp";
template <> inline constexpr const char* kFormatText<MonoFPBmpMaya> = "MonoFPBmpMaya";
template <> inline constexpr const char* kFormatText<MonoHalfBmp> = "MonoHalfBmp";
template <> inline constexpr const char* kFormatText<MonoHalfBmpMaya> = "MonoHalfBmpMaya";
template <> inline constexpr const char* kFormatText<MonoS8Bmp> = "MonoS8Bmp";
template <> inline constexpr const char* kFormatText<MonoS8BmpMaya> = "MonoS8BmpMaya";
template <> inline constexpr const char* kFormatText<MonoU16Bmp> = "MonoU16Bmp";
template <> inline constexpr const char* kFormatText<MonoU16BmpMaya> = "MonoU16BmpMaya";
template <> inline constexpr const char* kFormatText<MonoU8Bmp> = "MonoU8Bmp";
template <> inline constexpr const char* kFormatText<MonoU8BmpMaya> = "MonoU8BmpMaya";
template <> inline constexpr const char* kFormatText<RGB24Bmp> = "RGB24Bmp";
template <> inline constexpr const char* kFormatText<RGB24BmpMaya> = "RGB24BmpMaya";
template <> inline constexpr const char* kFormatText<RGB24BmpMayaSigned> = "RGB24BmpMayaSigned";
template <> inline constexpr const char* kFormatText<RGB24BmpSigned> = "RGB24BmpSigned";
template <> inline constexpr const char* kFormatText<RGB32Bmp> = "RBG32Bmp";
template <> inline constexpr const char* kFormatText<RGB32BmpSigned> = "RBG32BmpSigned";
template <> inline constexpr const char* kFormatText<RGB48Bmp> = "RGB48Bmp";
template <> inline constexpr const char* kFormatText<RGB48BmpMaya> = "RGB48BmpMaya";
template <> inline constexpr const char* kFormatText<RGB64Bmp> = "RGB64Bmp";
template <> inline constexpr const char* kFormatText<RGB64BmpSigned> = "RGB64BmpSigned";

// Grey formats, with or without a separate alpha.
template <class T>
inline constexpr bool kGreyFormat = requires(const T& p) { p.v; };
// Formats that store an alpha of their own.
template <class T>
inline constexpr bool kStoredAlpha = requires(const T& p) { p.a; };

// Where a file's pixels live: whole in memory, or tiles of a tiled EXR or
// TIFF file read on demand.
enum class MipMapFileKind : int32_t { None = 0, EXR = 1, Tiff = 2 };
enum class MipMapClass : int32_t { Bmp = 0, EXR = 1, TIF = 2 };

// "MipMapBmpBuf<format>" and its tiled twins into `text` of `size` bytes,
// cut and zero-terminated; nothing for a size of 0 or less. Returns `text`.
const char* writeClassName(char* text, int32_t size, MipMapClass kind, const char* formatText);

}  // namespace KUtils
