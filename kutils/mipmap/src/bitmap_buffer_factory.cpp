/*
 * Turns what an image file's header says into a format id, a file kind and an sRGB hint, then
 * builds the bitmap buffer that fits them. The id picks a row of a table, the storage kind picks a
 * column, and the Maya flag picks one of two formats in the cell. That format's position in the
 * fixed list then selects the template type to instantiate. Tiled files get a buffer that reads
 * tiles on demand when a resource manager and a tile source are available; everything else ends in
 * an in-memory buffer.
 */
#include "kutils/mipmap/bitmap_buffer_factory.h"

#include <cstdlib>
#include <new>

#include "kelo/message_log.h"
#include "kutils/mipmap/mip_map_bmp_buf.h"
#include "kutils/mipmap/mip_map_tiled_buf.h"

namespace KUtils {

namespace {

// Formats by their place in the fixed order.
enum Format : int8_t {
  // The values are compared with positions in KUTILS_MIPMAP_FORMATS, so both lists must keep the
  // same order; a shift in one makes withFormat build a different pixel type.
  kRGBE1, kRGBE0, kAColor, kColor, kFloat2, kHalf, kMonoAlphaU16, kMonoAlphaU8, kMonoFP, kMonoFPMaya, kMonoHalf,
  kMonoHalfMaya, kMonoS8, kMonoS8Maya, kMonoU16, kMonoU16Maya, kMonoU8, kMonoU8Maya, kRGB24, kRGB24Maya,
  kRGB24MayaSigned, kRGB24Signed, kRGB32, kRGB32Signed, kRGB48, kRGB48Maya, kRGB64, kRGB64Signed,
};

// A cell: the format, and the one the Maya flag picks.
struct Cell {
  Format plain;
  Format maya;
};
struct Row {
  const char* text;
  Cell memory, tiff, exr;
};

constexpr Cell same(Format f) { return Cell{f, f}; }

// The position of a row is its format id, so rows can't be reordered on their own. Id 4 of a tiled
// TIFF with the Maya flag set, for example, gives kRGB24Maya, while the same id in an EXR gives
// kAColor. The tiff and exr columns name only formats that kTiledFormat accepts.
constexpr Row kRows[] = {
    {"RGB32", same(kRGB32), same(kRGB32), same(kAColor)},
    {"AColor", same(kAColor), same(kAColor), same(kAColor)},
    {"RGBE32", {kRGBE0, kRGBE1}, same(kAColor), same(kAColor)},
    {"RGB64", same(kRGB64), same(kRGB64), same(kAColor)},
    {"RGB24", {kRGB24, kRGB24Maya}, {kRGB24, kRGB24Maya}, same(kAColor)},
    {"Half", same(kHalf), same(kHalf), same(kHalf)},
    {"MonoFP", {kMonoFP, kMonoFPMaya}, {kMonoFP, kMonoFPMaya}, {kMonoFP, kMonoFPMaya}},
    {"MonoU8", {kMonoU8, kMonoU8Maya}, {kMonoU8, kMonoU8Maya}, same(kAColor)},
    {"MonoHalf", {kMonoHalf, kMonoHalfMaya}, {kMonoHalf, kMonoHalfMaya}, {kMonoHalf, kMonoHalfMaya}},
    {"MonoS8", {kMonoS8, kMonoS8Maya}, {kMonoS8, kMonoS8Maya}, same(kAColor)},
    {"RGB24_Signed", {kRGB24Signed, kRGB24MayaSigned}, {kRGB24Signed, kRGB24MayaSigned}, same(kAColor)},
    {"RGB32_Signed", same(kRGB32Signed), same(kRGB32Signed), same(kAColor)},
    {"RGB64_Signed", same(kRGB64Signed), same(kRGB64Signed), same(kAColor)},
    {"Color", same(kColor), same(kColor), same(kColor)},
    {"Float2", same(kFloat2), same(kFloat2), same(kFloat2)},
    {"MonoU16", {kMonoU16, kMonoU16Maya}, same(kAColor), same(kAColor)},
    {"RGB48", {kRGB48, kRGB48Maya}, same(kAColor), same(kAColor)},
    {"MonoAlphaU8", same(kMonoAlphaU8), same(kAColor), same(kAColor)},
    {"MonoAlphaU16", same(kMonoAlphaU16), same(kAColor), same(kAColor)},
};
constexpr Row kUnknown = {"Unknown", same(kAColor), same(kAColor), same(kAColor)};

// Ids outside 0..18 share the fallback row, AColor in every column; 19, the answer for a PNG whose
// header was not read, lands there. The bound must grow with the table.
const Row& rowOf(int32_t formatId) { return formatId >= 0 && formatId <= 18 ? kRows[formatId] : kUnknown; }

// Formats a tiled file can have.
template <class T>
inline constexpr bool kTiledFormat =
    !std::is_same_v<T, RGBE32Bmp<0>> && !std::is_same_v<T, RGBE32Bmp<1>> && !std::is_same_v<T, MonoAlphaU16Bmp> &&
    !std::is_same_v<T, MonoAlphaU8Bmp> && !std::is_same_v<T, MonoU16Bmp> && !std::is_same_v<T, MonoU16BmpMaya> &&
    !std::is_same_v<T, RGB48Bmp> && !std::is_same_v<T, RGB48BmpMaya>;

// Calls f.template operator()<T>() for the format at `index`.
template <class F>
std::unique_ptr<BmpFloatBuf> withFormat(int32_t index, F&& f) {
  // Counts through the whole list, so at most one format matches and f runs at most once. An index
  // that matches none leaves the result null.
  int32_t i = 0;
  std::unique_ptr<BmpFloatBuf> out;
#define KUTILS_MIPMAP_DISPATCH(T) \
  if (i++ == index) out = f.template operator()<T>();
  KUTILS_MIPMAP_FORMATS(KUTILS_MIPMAP_DISPATCH)
#undef KUTILS_MIPMAP_DISPATCH
  return out;
}

const char* fileKindText(int32_t fileKind) { return fileKind == 1 ? "EXR" : fileKind == 2 ? "Tiff" : "None"; }

}  // namespace

const char* pixelFormatText(int32_t formatId) { return rowOf(formatId).text; }

std::unique_ptr<BmpFloatBuf> createBitmapBuffer(const char* fileName, const BitmapBufferParams& params,
                                                int32_t formatId, int32_t fileKind, int32_t srgbHint) {
  const Row& row = rowOf(formatId);
  const auto pick = [&](const Cell& c) { return params.mayaVariant ? c.maya : c.plain; };
  std::unique_ptr<BmpFloatBuf> buffer;
  if ((fileKind == 1 || fileKind == 2) && params.resourceManager && params.makeTileSource) {
    const MipMapFileKind kind = fileKind == 2 ? MipMapFileKind::Tiff : MipMapFileKind::EXR;
    // A null source is no error: the in-memory branch below takes over, with the row's memory cell
    // and the unchanged hint.
    if (std::unique_ptr<TileSource> source = params.makeTileSource(kind, params.tileLoaderContext)) {
      // A tiled EXR never carries the sRGB hint.
      const int32_t hint = kind == MipMapFileKind::Tiff ? srgbHint : 0;
      buffer = withFormat(pick(kind == MipMapFileKind::Tiff ? row.tiff : row.exr),
                          [&]<class T>() -> std::unique_ptr<BmpFloatBuf> {
                            // withFormat compiles this lambda for every listed format, so the test
                            // must be made at compile time to keep the tiled buffer from being
                            // instantiated for formats it is not used with.
                            if constexpr (kTiledFormat<T>) {
                              return std::unique_ptr<BmpFloatBuf>(new (std::nothrow) MipMapTiledBuf<T>(
                                  params.resourceManager, params.threadManager, std::move(source),
                                  params.maxResolution, params.transfer, hint, kind, params.tileMemoryPool));
                            } else {
                              return nullptr;
                            }
                          });
    }
  }
  if (!buffer) {
    buffer = withFormat(pick(row.memory), [&]<class T>() -> std::unique_ptr<BmpFloatBuf> {
      return std::unique_ptr<BmpFloatBuf>(new (std::nothrow) MipMapBmpBuf<T>(params.threadManager, params.transfer, srgbHint));
    });
  }
  // Reached with null when the allocation fails, since nothrow new reports that as null.
  if (!buffer) return nullptr;
  if (params.log) {
    char name[50] = {};
    buffer->getName(name, sizeof name);
    params.log->info("Create bitmap buffer for %s: %s for mipmap=%s pixelformat=%s", fileName ? fileName : "", name,
                     fileKindText(fileKind), row.text);
  }
  return buffer;
}

std::unique_ptr<BmpFloatBuf> createBitmapBuffer(const char* fileName, const BitmapBufferParams& params) {
  int32_t fileKind = 0, srgbHint = 0;
  const int32_t formatId = getFilePixelFormat(fileName, fileKind, srgbHint);
  return createBitmapBuffer(fileName, params, formatId, fileKind, srgbHint);
}

// Only the first character counts, so "1" and "10" both switch it on; an unset or empty variable
// leaves it off.
bool loadSixteenBitAsEight() {
  const char* v = std::getenv("KELO_TEXTURES_LOAD_16BIT_AS_8BIT");
  return v && v[0] == '1';
}

int32_t pixelFormatFromHeader(const FileHeaderFacts& h, bool sixteenAsEight, int32_t& fileKind, int32_t& srgbHint) {
  fileKind = 0;
  srgbHint = 0;
  if (h.fileType < -1 || h.fileType > 10) return 0;
  // A 48-bit pixel of 3 channels gives 16. A channel count of zero or less gives 0, which avoids
  // the division and matches none of the depth tests.
  const int32_t bpc = h.channels > 0 ? h.bitsPerPixel / h.channels : 0;
  switch (h.fileType) {
    case 1:  // EXR
      if (!h.headerRead) return 1;
      fileKind = h.tiled ? 1 : 0;
      if (h.channels == 1) return bpc == 16 ? 8 : 6;
      return bpc == 16 ? 5 : 1;
    case 2:  // HDR
      return 2;
    case 5: {  // PNG
      if (!h.headerRead) return 19;
      srgbHint = h.channels >= 3 ? 1 : 0;
      if (bpc == 16 && !sixteenAsEight) {
        // With three channels this is id 16, RGB48; four channels fall through to id 3, RGB64.
        return h.channels == 3 ? 16 : h.channels == 2 ? 18 : h.channels == 1 ? 15 : 3;
      }
      return h.channels == 3 ? 4 : h.channels == 2 ? 17 : h.channels == 1 ? 7 : 0;
    }
    case 8: {  // TIFF
      if (!h.headerRead) return 1;
      fileKind = h.tiled ? 2 : 0;
      const bool one = h.channels == 1;
      // These returns come before the 16-as-8 tests, so that switch never affects them, and the
      // sRGB hint stays 0.
      if (h.sampleFormat == 2) {
        if (bpc == 16) return one ? 8 : 5;
        if (bpc == 32 || bpc == 64) return one ? 6 : 1;
        return 1;
      }
      const bool isSigned = h.sampleFormat == 1;
      if (bpc == 16 && !sixteenAsEight) {
        srgbHint = h.channels >= 3 && !isSigned ? 1 : 0;
        // The channel count plays no part here: a one-channel 16-bit image also becomes a
        // four-channel format.
        return isSigned ? 12 : 3;
      }
      // A depth of 16 gets this far only when sixteenAsEight is set, and then takes the 8-bit ids.
      if (bpc == 8 || bpc == 16) {
        srgbHint = h.channels >= 3 && !isSigned ? 1 : 0;
        if (h.channels == 3) return isSigned ? 10 : 4;
        if (one) return isSigned ? 9 : 7;
        return isSigned ? 11 : 0;
      }
      return one ? 6 : 1;
    }
    default:  // any other type: the generic header
      if (!h.headerRead) return 0;
      if (h.channels == 1) return 7;
      srgbHint = h.channels == 3 || h.channels == 4 ? 1 : 0;
      return h.channels == 3 ? 4 : 0;
  }
}

}  // namespace KUtils
